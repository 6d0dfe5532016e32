// Answers a native file dialog of the application under test on the test's
// virtual display, as a user at the keyboard would: it waits for a dialog
// window (a mapped top-level window that is transient for another), gives it
// the keyboard focus, optionally types a file name into its focused field,
// presses Return and waits until the dialog is gone.
//
// usage: zuno-dialog-key [--type TEXT] [--timeout-ms N]
// exit status: 0 when the dialog took the key and closed, 1 when no dialog
// appeared or it stayed open, 2 without a display or the XTest extension.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

/**
 * Windows come and go while the tree is walked (a menu, a tooltip, the
 * dialog itself after Return): a request on a window that has just gone
 * fails with BadWindow, which Xlib's default handler turns into exit(1).
 * Such a window is simply not the dialog.
 */
int ignore_vanished_windows(Display*, XErrorEvent* event) {
    if (event->error_code != BadWindow && event->error_code != BadMatch && event->error_code != BadDrawable)
        std::fprintf(stderr, "dialog-key: X error %d on request %d\n", event->error_code, event->request_code);
    return 0;
}

bool is_dialog(Display* dpy, Window w) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, w, &attrs)) return false;
    if (attrs.map_state != IsViewable || attrs.override_redirect) return false;
    Window owner = None;
    return XGetTransientForHint(dpy, w, &owner) && owner != None;
}

Window find_dialog(Display* dpy) {
    Window root_return = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    Window found = None;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root_return, &parent, &children, &count)) return None;
    for (unsigned int i = count; i-- > 0 && found == None;)
        if (is_dialog(dpy, children[i])) found = children[i];
    if (children) XFree(children);
    return found;
}

void press(Display* dpy, KeySym sym, bool shift) {
    const KeyCode code = XKeysymToKeycode(dpy, sym);
    if (code == 0) return;
    const KeyCode shift_code = XKeysymToKeycode(dpy, XK_Shift_L);
    if (shift) XTestFakeKeyEvent(dpy, shift_code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(dpy, shift_code, False, CurrentTime);
    XSync(dpy, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
}

/** Types printable ASCII text on the default US layout of the virtual display. */
void type_text(Display* dpy, const std::string& text) {
    static const std::string shifted = "~!@#$%^&*()_+{}|:\"<>?";
    static const std::string plain = "`1234567890-=[]\\;',./";
    for (char c : text) {
        bool shift = std::isupper(static_cast<unsigned char>(c)) != 0;
        char key = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (auto at = shifted.find(c); at != std::string::npos) {
            shift = true;
            key = plain[at];
        }
        const char name[2] = {key, 0};
        KeySym sym = XStringToKeysym(name);
        if (sym == NoSymbol) sym = static_cast<KeySym>(static_cast<unsigned char>(key));
        press(dpy, sym, shift);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string text;
    bool typing = false;
    long timeout_ms = 15000;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--type") && i + 1 < argc) {
            text = argv[++i];
            typing = true;
        } else if (!std::strcmp(argv[i], "--timeout-ms") && i + 1 < argc) {
            timeout_ms = std::strtol(argv[++i], nullptr, 10);
        } else {
            std::fprintf(stderr, "usage: %s [--type TEXT] [--timeout-ms N]\n", argv[0]);
            return 2;
        }
    }
    XSetErrorHandler(ignore_vanished_windows);
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "dialog-key: no display\n");
        return 2;
    }
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(dpy, &event_base, &error_base, &major, &minor)) {
        std::fprintf(stderr, "dialog-key: the display has no XTest extension\n");
        XCloseDisplay(dpy);
        return 2;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    Window dialog = None;
    while ((dialog = find_dialog(dpy)) == None && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (dialog == None) {
        std::fprintf(stderr, "dialog-key: no dialog appeared\n");
        XCloseDisplay(dpy);
        return 1;
    }
    // The dialog fills its fields once it is shown: give it a moment before typing.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    XRaiseWindow(dpy, dialog);
    XSetInputFocus(dpy, dialog, RevertToPointerRoot, CurrentTime);
    XSync(dpy, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (typing) {
        // select what the name field holds, then type over it
        const KeyCode ctrl = XKeysymToKeycode(dpy, XK_Control_L);
        XTestFakeKeyEvent(dpy, ctrl, True, CurrentTime);
        press(dpy, XK_a, false);
        XTestFakeKeyEvent(dpy, ctrl, False, CurrentTime);
        type_text(dpy, text);
    }
    press(dpy, XK_Return, false);
    while (Clock::now() < deadline) {
        if (find_dialog(dpy) != dialog) {
            XCloseDisplay(dpy);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::fprintf(stderr, "dialog-key: the dialog stayed open\n");
    XCloseDisplay(dpy);
    return 1;
}
