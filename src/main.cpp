/*
 * Passes the command line and application_main on to process_entry.
 */
#include "app/application.h"
#include "process/process_entry.h"

int main(int argc, char** argv) {
    vorlix::process_entry(argc, argv, vorlix::application_main);
}
