#include "platform/message_box.h"

#include <SDL2/SDL.h>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace vorlix {

namespace {
std::mutex hook_lock; // guards hook: set by tests, read by whichever thread shows a box
box_hook hook;

box_answer answer_on_stderr(const box_request& request) {
    std::fprintf(stderr, "%s\n%s\n", request.title.c_str(), request.text.c_str());
    return request.buttons == box_buttons::yes_no ? box_answer::no : box_answer::ok;
}
} // namespace

void platform_set_message_box_hook(box_hook new_hook) {
    std::lock_guard<std::mutex> guard(hook_lock);
    hook = std::move(new_hook);
}

box_answer platform_message_box(const box_request& request) {
    {
        std::lock_guard<std::mutex> guard(hook_lock);
        if (hook) return hook(request);
    }
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return answer_on_stderr(request);

    enum { id_ok = 1, id_yes = 2, id_no = 3 };
    SDL_MessageBoxButtonData yes_no[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, id_yes, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, id_no, "No"},
    };
    SDL_MessageBoxButtonData ok[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, id_ok,
         "OK"},
    };
    bool is_yes_no = request.buttons == box_buttons::yes_no;
    SDL_MessageBoxData data{};
    data.flags      = SDL_MESSAGEBOX_INFORMATION;
    data.window     = nullptr;
    data.title      = request.title.c_str();
    data.message    = request.text.c_str();
    data.numbuttons = is_yes_no ? 2 : 1;
    data.buttons    = is_yes_no ? yes_no : ok;

    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) return answer_on_stderr(request);
    if (!is_yes_no) return box_answer::ok;
    // A box closed by the window manager reports -1: that counts as No.
    return pressed == id_yes ? box_answer::yes : box_answer::no;
}

} // namespace vorlix
