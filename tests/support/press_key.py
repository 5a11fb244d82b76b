"""Presses and releases a key in a window, as events sent to that window alone.

  press_key.py WINDOW KEYSYM

xdotool sends a key to the focused window through XTEST, which presses the server's own key, and
sends its release to a window that is no longer focused as an event; a program that ends on the
press (Escape) makes that release fail, and the key then stays down in the server, where the next
program's first focus sees it held. Events sent to the window change no key state. A window that
closed on the press cannot take the release: that is not an error here."""
import sys

from Xlib import X, XK, display, error, protocol

screen = display.Display()
window = screen.create_resource_object("window", int(sys.argv[1], 0))
keysym = XK.string_to_keysym(sys.argv[2])
if keysym == X.NoSymbol:
    sys.exit(f"press_key.py: no key {sys.argv[2]!r}")
fields = dict(time=X.CurrentTime, root=screen.screen().root, window=window, same_screen=1, child=X.NONE,
              root_x=0, root_y=0, event_x=0, event_y=0, state=0, detail=screen.keysym_to_keycode(keysym))
window.send_event(protocol.event.KeyPress(**fields), event_mask=X.KeyPressMask)
window.send_event(protocol.event.KeyRelease(**fields), event_mask=X.KeyReleaseMask, onerror=error.CatchError())
# A round trip: once the server has answered, both events are in the program's connection.
screen.sync()
