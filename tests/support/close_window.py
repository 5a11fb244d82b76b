"""Sends a window the close request a window manager sends when the user closes it."""
import sys

from Xlib import X, display, protocol

screen = display.Display()
window = screen.create_resource_object("window", int(sys.argv[1], 0))
protocols = screen.intern_atom("WM_PROTOCOLS")
delete = screen.intern_atom("WM_DELETE_WINDOW")
request = protocol.event.ClientMessage(window=window, client_type=protocols,
                                       data=(32, [delete, X.CurrentTime, 0, 0, 0]))
window.send_event(request, event_mask=X.NoEventMask)
# A round trip: the server handles a client's requests in order, so once it has answered this one
# it has delivered the close request. A sender that only flushes and exits can hang up before the
# server has read the request, and a loaded server then drops it unread.
screen.sync()
