// x_helper close WINDOW   sends the window a close request: the
//                         WM_PROTOCOLS / WM_DELETE_WINDOW client message a
//                         window manager sends for the close box or Alt+F4
// x_helper window NAME    opens a small window called NAME that can take the
//                         focus, prints its id once it is mapped, and stays
//                         until killed
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: x_helper close WINDOW | x_helper window NAME\n");
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "x_helper: cannot open the display\n");
        return 1;
    }
    if (std::strcmp(argv[1], "close") == 0) {
        const Window w = Window(std::strtoul(argv[2], nullptr, 0));
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
        ev.xclient.data.l[1] = CurrentTime;
        const Status ok = XSendEvent(dpy, w, False, NoEventMask, &ev);
        XSync(dpy, False);
        XCloseDisplay(dpy);
        return ok ? 0 : 1;
    }
    if (std::strcmp(argv[1], "window") == 0) {
        const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 10, 10, 200, 100, 0, 0,
                                             WhitePixel(dpy, DefaultScreen(dpy)));
        XStoreName(dpy, w, argv[2]);
        XSelectInput(dpy, w, StructureNotifyMask | KeyPressMask | FocusChangeMask);
        XMapRaised(dpy, w);
        for (;;) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == MapNotify) {
                std::printf("%lu\n", static_cast<unsigned long>(w));
                std::fflush(stdout);
            }
        }
    }
    std::fprintf(stderr, "x_helper: unknown command %s\n", argv[1]);
    return 2;
}
