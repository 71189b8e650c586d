/*
 * Builds the case table from two small helpers for the calculator and from entries written out by
 * hand. The typed text and the expected rows of a calculator case come from the same operand
 * strings, so they can't drift apart. Each row list closes with the same end prompt, and app_cases
 * builds the table once and hands out that one copy.
 */
#include "support/app_cases.h"

#include "app/application.h"

namespace vorlix {

namespace {

// A case that lists this row alone expects a screen that is blank everywhere else.
const std::pair<int, std::string> end_prompt{25, "Press any key to continue"};

std::vector<app_case> make_cases() {
    const std::string first  = browser_first_site;
    const std::string second = browser_second_site;
    // The result is given exactly as it stands on the screen, so a result without a minus sign
    // carries a leading space. For example, minus with 3 and 5 types
    // "Taschenrechner\nminus\n3\n5\n" and expects "erste Zahl: 3", "zweite Zahl: 5" and "-2" in
    // rows 1 to 3.
    auto sum = [](const std::string& operation, const std::string& a, const std::string& b,
                  const std::string& result, bool in_window = false) {
        return app_case{
            operation + " " + a + " " + b,
            "Taschenrechner\n" + operation + "\n" + a + "\n" + b + "\n",
            {{1, "erste Zahl: " + a}, {2, "zweite Zahl: " + b}, {3, result}, end_prompt},
            in_window};
    };
    // Division clears the screen before its result.
    auto quotient = [](const std::string& a, const std::string& b, const std::string& result,
                       bool in_window = false) {
        return app_case{"geteilt " + a + " " + b,
                        "Taschenrechner\ngeteilt\n" + a + "\n" + b + "\n",
                        {{1, result}, end_prompt},
                        in_window};
    };
    return {
        {"Explorer",
         "Explorer\n",
         {{1, "Willkommen beim explorer"}, {2, "Dokumente: 0"}, end_prompt},
         true},
        {"Browser, first site",
         "Browser\n" + first + "\n",
         {{1, "Ich bin von Orlap Studios Zidozevediz 12.5"}, end_prompt},
         true},
        {"Browser, second site",
         "Browser\n" + second + "\n",
         {{1, "Dies ist Vorlix supra_DE"}, end_prompt},
         false},
        {"Browser, unknown site", "Browser\nexample.org\n", {end_prompt}, false},
        // A comma would start a second item, and there is one target only: it is refused.
        {"Schreiber",
         "Schreiber\nHallo Welt, 1 2 3\n",
         {{1, "schreiben: Hallo Welt 1 2 3"}, end_prompt},
         true},
        {"explorer in lower case", "explorer\n", {end_prompt}, false},
        {"EXPLORER in capitals", "EXPLORER\n", {end_prompt}, false},
        {"Explorer with a leading space", " Explorer\n", {end_prompt}, false},
        {"Explorer with a trailing space", "Explorer \n", {end_prompt}, false},
        {"nothing typed", "\n", {end_prompt}, false},
        sum("plus", "32767", "1", " 32768", true), // with its carry past 16 bits
        sum("mal", "200", "200", " 40000"),
        sum("minus", "3", "5", "-2"),
        sum("minus", "-32768", "32767", "-65535"),
        sum("mal", "&HFFFF", "-32768", " 32768"),
        quotient("1", "3", " .3333333333333333", true),
        quotient("1", "0", " inf"),
        quotient("-7", "0", "-inf"),
        quotient("0", "0", " nan"),
        {"Plus is no operation", "Taschenrechner\nPlus\n", {end_prompt}, false},
    };
}

} // namespace

// The table is made on the first call, and the reference stays valid until the program ends.
const std::vector<app_case>& app_cases() {
    static const std::vector<app_case> cases = make_cases();
    return cases;
}

// Row 2 is left out because it is blank. With nothing typed, row 8 still keeps the space after its
// colon.
screen_rows start_screen_rows(const std::string& typed) {
    return {{1, "Willkommen zu der warscheinlich besondersten Vorlix Version"},
            {3, "Apps:"},
            {4, "Explorer"},
            {5, "Browser"},
            {6, "Schreiber"},
            {7, "Taschenrechner"},
            {8, "oeffnen: " + typed}};
}

} // namespace vorlix
