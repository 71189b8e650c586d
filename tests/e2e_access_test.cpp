// Vorlix with a screen reader: real Orca on a desk of its own (support/reader_desk), and
// pyatspi reading the accessible tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/reader_desk.h"
#include "support/vorlix_e2e.h"

namespace vorlix {
namespace {

// A known accessible program: a GTK window with a text entry.
constexpr char gtk_window[] = R"(
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
window = Gtk.Window(title="Probe window")
window.add(Gtk.Entry())
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
)";

// The desk itself, proven on that program: Orca speaks its window and echoes typed keys.
TEST(e2e_reader_desk, hears_a_gtk_window_and_the_keys_typed_into_it) {
    reader_desk desk;
    ASSERT_TRUE(desk.start()) << desk.failure;
    const pid_t gtk =
        desk.x.start_program({"/usr/bin/python3", "-c", gtk_window}, desk.environment());
    ASSERT_NE(find_window_titled(desk.x, "Probe window", 30000), 0u) << desk.x.output(gtk);
    ASSERT_TRUE(desk.start_orca()) << desk.failure;
    size_t at = 0;
    EXPECT_TRUE(desk.wait_for_speech({"Probe window"}, at)) << desk.speech_dump();
    desk.x.type_text("hi");
    EXPECT_TRUE(desk.wait_for_speech({"h", "i"}, at)) << desk.speech_dump();
}

} // namespace
} // namespace vorlix
