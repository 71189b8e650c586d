#include "app/application.h"

#include <cassert>
#include <csignal>
#include <cstring>

#include "core/errors.h"
#include "core/shared_flags.h"
#include "core/variable_pool.h"
#include "platform/platform.h"
#include "render/window_requests.h"
#include "screen/print.h"
#include "statements/end_program.h"
#include "statements/line_input.h"
#include "statements/window_title.h"
#include "strings/number_text.h"
#include "strings/start_strings.h"
#include "strings/string_heap.h"

namespace vorlix {

namespace {

// The program's variables, made on the first entry and never freed, and its temporary mark.
struct program_state {
    string_desc* chosen_app       = nullptr; // answer to "oeffnen: "
    string_desc* chosen_site      = nullptr; // answer to "Website: "
    string_desc* written_text     = nullptr; // answer to "schreiben: " (never used)
    int16_t* plus_first           = nullptr; // operands of "plus"
    int16_t* plus_second          = nullptr;
    string_desc* chosen_operation = nullptr; // answer to the calculator's question
    int16_t* minus_first          = nullptr; // operands of "minus"
    int16_t* minus_second         = nullptr;
    int16_t* times_first          = nullptr; // operands of "mal"
    int16_t* times_second         = nullptr;
    int16_t* divide_first         = nullptr; // operands of "geteilt"
    int16_t* divide_second        = nullptr;
    uint32_t temp_mark = 0; // temp_list_count on entry: every statement releases down to it
};
program_state program;

constexpr uint16_t x87_masked_extended_nearest = 0x37F;

void make_string(string_desc*& variable) {
    if (variable == nullptr) variable = string_new(0, false);
}

void make_integer(int16_t*& variable) {
    if (variable != nullptr) return;
    variable  = static_cast<int16_t*>(variable_pool_alloc(sizeof(int16_t)));
    *variable = 0;
}

void make_variables() {
    make_string(program.chosen_app);
    make_string(program.chosen_site);
    make_string(program.written_text);
    make_integer(program.plus_first);
    make_integer(program.plus_second);
    make_string(program.chosen_operation);
    make_integer(program.minus_first);
    make_integer(program.minus_second);
    make_integer(program.times_first);
    make_integer(program.times_second);
    make_integer(program.divide_first);
    make_integer(program.divide_second);
}

void on_arithmetic_fault(int) {
    raise_error(error_code::division_by_zero);
}

void install_arithmetic_fault_handler() {
    struct sigaction action {};
    action.sa_handler = on_arithmetic_fault;
    sigemptyset(&action.sa_mask);
    sigaction(SIGFPE, &action, nullptr);
}

string_desc* literal(const char* text) {
    return string_new_text(text, static_cast<int32_t>(std::strlen(text)));
}

// The statement protocol: the check after every statement, with that statement's line.
// Debug builds also make sure that the statement left the string machinery sound.
void check(uint32_t line) {
    assert(string_heap_fault() == nullptr);
    if (event_pending.load() != 0) statement_event_check(line, 0, nullptr);
}

void declaration(uint32_t line) {
    check(line);
}

void full_screen(uint32_t line) {
    request_full_screen(0, 0);
    check(line);
}

void window_title(uint32_t line, const char* text) {
    set_window_title(literal(text));
    release_temporaries(program.temp_mark, 0);
    check(line);
}

// PRINT of one item, which always ends its line, or of none (an empty line, printed even while
// an error is pending). The item goes through a scratch string of the statement's own.
void print(uint32_t line, string_desc* item) {
    string_desc* print_scratch = string_new(0, false);
    if (item == nullptr) {
        print_string(string_state().empty_string, 1);
    } else {
        string_assign(print_scratch, item);
        if (error_pending.load() == 0) {
            print_item_fit(print_scratch);
            print_string(print_scratch, 0);
            print_string(string_state().empty_string, 1);
        }
    }
    string_free(print_scratch);
    release_temporaries(program.temp_mark, 0);
    check(line);
}

void print(uint32_t line, const char* text) {
    print(line, literal(text));
}

void print_number(uint32_t line, string_desc* number_text) {
    print(line, string_concat(number_text, string_new_cstr(" ")));
}

void print_empty_line(uint32_t line) {
    string_desc* const no_item = nullptr;
    print(line, no_item);
}

void input(uint32_t line, const char* prompt, int32_t kind, void* target) {
    print_string(literal(prompt), 0);
    const input_target targets[] = {{kind, target}};
    line_input(targets, true);
    if (stop_threads.load() != 0) program_thread_park();
    release_temporaries(program.temp_mark, 0);
    check(line);
}

void input(uint32_t line, const char* prompt, string_desc* target) {
    input(line, prompt, input_kind_string, target);
}

void input(uint32_t line, const char* prompt, int16_t* target) {
    input(line, prompt, 16, target);
}

void cls(uint32_t line) {
    clear_screen(0, 0, 0);
    check(line);
}

// Block IF variable = literal: true when the block is entered. A pending error enters it too.
bool if_equal(uint32_t line, string_desc* variable, const char* text) {
    int32_t equal = release_temporaries(program.temp_mark, string_equal(variable, literal(text)));
    if (equal == 0 && error_pending.load() == 0) return false;
    check(line);
    return true;
}

// Both operands as 16-bit integers in the extended-precision unit; x87 control 0x37F makes
// a zero divisor give an infinity or a NaN instead of a fault.
long double extended_quotient(int16_t dividend, int16_t divisor) {
    return static_cast<long double>(dividend) / static_cast<long double>(divisor);
}

} // namespace

bool has_chain_marker(string_desc* command_line) {
    static constexpr char tag[]     = "(unique-tag:=/@*$+-)chain";
    constexpr int32_t tag_length    = sizeof tag - 1;
    constexpr int32_t marker_length = tag_length + 3 + 4; // tag, three characters, ".tmp"
    static_assert(marker_length == 32);
    if (command_line == nullptr || command_line->length < marker_length) return false;
    const uint8_t* marker = command_line->text + command_line->length - marker_length;
    return std::memcmp(marker, tag, tag_length) == 0 &&
           std::memcmp(marker + marker_length - 4, ".tmp", 4) == 0;
}

void application_main() {
    platform_set_x87_control(x87_masked_extended_nearest);
    install_arithmetic_fault_handler();
    program.temp_mark = string_state().temp_list_count;
    make_variables();
    // Receiving a chained program's state is not part of this program: the marker is ignored.
    static_cast<void>(has_chain_marker(start_strings().command_line_text));

    full_screen(2);
    window_title(3, "Vorlix complete supra_DE");
    for (uint32_t line = 4; line <= 15; ++line) declaration(line);
    print(17, "Willkommen zu der warscheinlich besondersten Vorlix Version");
    print_empty_line(18);
    print(19, "Apps:");
    print(20, "Explorer");
    print(21, "Browser");
    print(22, "Schreiber");
    print(23, "Taschenrechner");

    input(25, "oeffnen: ", program.chosen_app);
    cls(26);

    if (if_equal(28, program.chosen_app, "Explorer")) {
        print(29, "Willkommen beim explorer");
        print(30, "Dokumente: 0");
    }

    if (if_equal(33, program.chosen_app, "Browser")) {
        print(34, "Willkommen im Browser");
        print(36, string_concat(string_concat(literal("Websites: "), literal(browser_first_site)),
                                string_concat(literal(" "), literal(browser_second_site))));
        input(37, "Website: ", program.chosen_site);
        cls(38);
        if (if_equal(40, program.chosen_site, browser_first_site))
            print(41, "Ich bin von Orlap Studios Zidozevediz 12.5");
        if (if_equal(44, program.chosen_site, browser_second_site))
            print(45, "Dies ist Vorlix supra_DE");
    }

    if (if_equal(50, program.chosen_app, "Schreiber"))
        input(51, "schreiben: ", program.written_text);

    if (if_equal(54, program.chosen_app, "Taschenrechner")) {
        input(55, "Rechenart(mal,geteilt,minus,plus): ", program.chosen_operation);
        cls(56);
        if (if_equal(57, program.chosen_operation, "plus")) {
            input(58, "erste Zahl: ", program.plus_first);
            input(59, "zweite Zahl: ", program.plus_second);
            print_number(60, number_text_int64(int32_t{*program.plus_first} +
                                               int32_t{*program.plus_second}));
        }
        if (if_equal(63, program.chosen_operation, "minus")) {
            input(64, "erste Zahl: ", program.minus_first);
            input(65, "zweite Zahl: ", program.minus_second);
            print_number(66, number_text_int64(int32_t{*program.minus_first} -
                                               int32_t{*program.minus_second}));
        }
        if (if_equal(69, program.chosen_operation, "mal")) {
            input(70, "erste Zahl: ", program.times_first);
            input(71, "zweite Zahl: ", program.times_second);
            print_number(72, number_text_int64(int32_t{*program.times_first} *
                                               int32_t{*program.times_second}));
        }
        if (if_equal(75, program.chosen_operation, "geteilt")) {
            input(76, "erste Zahl: ", program.divide_first);
            input(77, "zweite Zahl: ", program.divide_second);
            cls(78);
            print_number(79, number_text_extended(
                                 extended_quotient(*program.divide_first, *program.divide_second)));
        }
    }

    end_program();
}

} // namespace vorlix
