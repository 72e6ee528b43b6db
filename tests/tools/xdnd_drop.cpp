// xdnd-drop WINDOW FILE: drops FILE on the X window WINDOW as a file manager does, by the XDND
// protocol (enter, position, drop, then the file's URI handed over through the XdndSelection), and
// waits for the target's XdndFinished. Exit 0 when the target accepted and finished the drop.
// The window tests use it because xdotool cannot drag anything between programs.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/select.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

struct Atoms {
    Atom aware, enter, position, status, drop, finished, selection, actionCopy, uriList;
};

Atoms internAtoms(Display* d) {
    return {XInternAtom(d, "XdndAware", False),      XInternAtom(d, "XdndEnter", False),
            XInternAtom(d, "XdndPosition", False),   XInternAtom(d, "XdndStatus", False),
            XInternAtom(d, "XdndDrop", False),       XInternAtom(d, "XdndFinished", False),
            XInternAtom(d, "XdndSelection", False),  XInternAtom(d, "XdndActionCopy", False),
            XInternAtom(d, "text/uri-list", False)};
}

// The XDND version the window announces, 0 when it takes no drops.
long awareVersion(Display* d, Window w, const Atoms& a) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long version = 0;
    // One 32-bit item is asked for. Xlib returns format 32 data as an array of long, even where
    // long has 64 bits, hence the cast below.
    if (XGetWindowProperty(d, w, a.aware, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr && count == 1 && format == 32)
        version = *reinterpret_cast<long*>(data);
    // The buffer belongs to Xlib and is released even when its type or count did not fit.
    if (data != nullptr) XFree(data);
    return version;
}

void sendMessage(Display* d, Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.display = d;
    e.xclient.window = target;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    // With no event mask and no propagation the server sends the event to the client that created
    // the window, whatever events that client selected.
    XSendEvent(d, target, False, NoEventMask, &e);
    // XSendEvent only fills the output buffer; the flush puts the message on the wire before the
    // caller starts to wait.
    XFlush(d);
}

// "file:///a%20b" for "/a b": everything but unreserved characters and '/' escaped.
std::string fileUri(const std::string& path) {
    std::string uri = "file://";
    // Bytes are taken unsigned: isalnum is undefined for negative values, and a UTF-8 letter is
    // escaped byte by byte, C3 A9 giving "%C3%A9".
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += char(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            uri += hex;
        }
    }
    // Each line of a text/uri-list ends in CR LF, a single one too.
    return uri + "\r\n";
}

// The next event within `seconds`, false on time-out.
bool nextEvent(Display* d, XEvent& e, double seconds) {
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        // Xlib's own queue is looked at before the socket: an event it has already read no longer
        // makes the descriptor readable, so select alone could sleep past it.
        if (XPending(d) > 0) {
            XNextEvent(d, &e);
            return true;
        }
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        double spent = double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) * 1e-9;
        if (spent > seconds) return false;
        int fd = ConnectionNumber(d);
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        // Both the set and the wait are rebuilt each pass because select may overwrite them. The
        // wait is at most 50 ms, so the time-out is noticed about that late at worst.
        timeval wait{0, 50000};
        select(fd + 1, &set, nullptr, nullptr, &wait);
    }
}

// Hands the URI list to a target that asks for the selection.
void answerSelection(Display* d, const XSelectionRequestEvent& r, const Atoms& a, const std::string& uris) {
    XEvent reply;
    std::memset(&reply, 0, sizeof reply);
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = d;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.time = r.time;
    // A None property tells the requestor that the request was refused. It stays for a target
    // other than the URI list and for a request that names no property.
    reply.xselection.property = None;
    if (r.target == a.uriList && r.property != None) {
        // The data is stored on the requestor's window before the notify goes out, since the
        // notify is its signal to read the property.
        XChangeProperty(d, r.requestor, r.property, a.uriList, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(uris.data()), int(uris.size()));
        reply.xselection.property = r.property;
    }
    XSendEvent(d, r.requestor, False, NoEventMask, &reply);
    XFlush(d);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: xdnd-drop WINDOW FILE\n");
        return 2;
    }
    // Base 0 takes the window id in decimal or, with 0x in front, in hexadecimal.
    Window target = Window(std::strtoul(argv[1], nullptr, 0));
    std::string uris = fileUri(argv[2]);
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        std::fprintf(stderr, "xdnd-drop: no display\n");
        return 1;
    }
    Atoms a = internAtoms(d);
    long version = awareVersion(d, target, a);
    if (version < 3) {
        std::fprintf(stderr, "xdnd-drop: window 0x%lx takes no drops (XdndAware %ld)\n", target, version);
        return 1;
    }
    // The messages below use the layout of version 5 at most, so a target announcing more is
    // addressed as 5.
    if (version > 5) version = 5;

    // The source window is never mapped. It exists to own the selection and to be the address for
    // the target's replies, so ownership is taken before the first message.
    Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, a.selection, source, CurrentTime);
    // The drop point: the middle of the target window, in root coordinates.
    XWindowAttributes attributes;
    XGetWindowAttributes(d, target, &attributes);
    int rootX = 0, rootY = 0;
    Window child;
    XTranslateCoordinates(d, target, DefaultRootWindow(d), attributes.width / 2, attributes.height / 2, &rootX, &rootY,
                          &child);

    // The version sits in the top byte: 5 gives 0x05000000. The clear lowest bit says that the
    // types are all in the message itself, here just one.
    sendMessage(d, target, a.enter, long(source), version << 24, long(a.uriList), 0, 0);
    // The point is packed with x in the high 16 bits: (300, 200) becomes 0x012C00C8.
    sendMessage(d, target, a.position, long(source), 0, (long(rootX) << 16) | rootY, CurrentTime, long(a.actionCopy));
    bool accepted = false, dropped = false;
    XEvent e;
    // The 10 s start again with each event. The usual order is status, drop, selection request,
    // finished, but a request is answered whenever it comes.
    while (nextEvent(d, e, 10.0)) {
        if (e.type == ClientMessage && e.xclient.message_type == a.status) {
            accepted = (e.xclient.data.l[1] & 1) != 0;
            if (!accepted) {
                std::fprintf(stderr, "xdnd-drop: the window refused the drop\n");
                return 1;
            }
            // A target may send more than one status; the flag keeps a second one from dropping
            // the file twice.
            if (!dropped) {
                sendMessage(d, target, a.drop, long(source), 0, CurrentTime, 0, 0);
                dropped = true;
            }
        } else if (e.type == SelectionRequest) {
            answerSelection(d, e.xselectionrequest, a, uris);
        } else if (e.type == ClientMessage && e.xclient.message_type == a.finished) {
            XCloseDisplay(d);
            return 0;
        }
    }
    std::fprintf(stderr, "xdnd-drop: no %s from the window within 10 s\n", accepted ? "XdndFinished" : "XdndStatus");
    return 1;
}
