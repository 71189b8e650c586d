#include "runtime/process_entry.h"

int main(int argc, char** argv) { vorlix::process_entry(argc, argv); }
