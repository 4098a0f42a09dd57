"""Peers that take a connection and then fail the client, for the tests of start-up; run by the
tests as /usr/bin/python3 silent_peer.py KIND ARGUMENT, and stopped by PID.
  silent PATH       a unix socket at PATH that accepts every connection and never answers
  garbage PATH      ... that answers every connection with bytes of no protocol
  a11y-bus ADDRESS  on the session bus the environment names, owns org.a11y.Bus and answers
                    GetAddress with ADDRESS
Each prints "ready" once it serves."""
import os
import socket
import sys


def serve(path, answer):
    if os.path.exists(path):
        os.unlink(path)
    listener = socket.socket(socket.AF_UNIX)
    listener.bind(path)
    listener.listen(64)
    print("ready", flush=True)
    held = []
    while True:
        peer, _ = listener.accept()
        try:
            peer.sendall(answer)
        except OSError:  # a prober that has gone already
            pass
        held.append(peer)


def accessibilityBus(address):
    from gi.repository import Gio, GLib
    xml = """<node><interface name="org.a11y.Bus"><method name="GetAddress">
             <arg type="s" direction="out"/></method></interface></node>"""
    interface = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]

    def call(connection, sender, path, name, method, parameters, invocation):
        invocation.return_value(GLib.Variant("(s)", (address,)))

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.register_object("/org/a11y/bus", interface, call, None, None)
    loop = GLib.MainLoop()
    Gio.bus_own_name_on_connection(bus, "org.a11y.Bus", Gio.BusNameOwnerFlags.NONE,
                                   lambda *_: print("ready", flush=True), lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    kind, argument = sys.argv[1:3]
    if kind == "a11y-bus":
        accessibilityBus(argument)
    else:
        serve(argument, b"HTTP/1.0 400 Bad Request\r\n\r\n" if kind == "garbage" else b"")
