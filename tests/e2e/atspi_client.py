"""Reads and drives one program's AT-SPI tree, as a screen reader would; run by the tests as
/usr/bin/python3 atspi_client.py PID COMMAND..., on the session bus the environment names.
  tree              the window, then its children, as JSON lines: role, name, description,
                    focused, value, minimum, maximum, actions
  press NAME        does the first action ("press") of the child so named
  set NAME VALUE    sets the child's value
  listen            prints "ready", then a JSON line (role, name) for every focus event of the
                    program's objects, until it is ended"""
import json
import sys

import pyatspi


def window(pid):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid and app.childCount:
            return app[0]
    return None


def describe(child):
    item = {"role": child.getRoleName(), "name": child.name, "description": child.description,
            "focused": child.getState().contains(pyatspi.STATE_FOCUSED)}
    try:
        value = child.queryValue()
        item.update(value=value.currentValue, minimum=value.minimumValue, maximum=value.maximumValue)
    except NotImplementedError:
        pass
    try:
        action = child.queryAction()
        item["actions"] = [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        pass
    return item


def named(top, name):
    return next(c for c in top if c.name == name)


def main(pid, command, *args):
    top = window(pid)
    if top is None:
        return 1
    if command == "tree":
        print(json.dumps(describe(top)))
        for child in top:
            print(json.dumps(describe(child)))
    elif command == "listen":
        def heard(event):
            if event.source is not None and event.host_application.get_process_id() == pid:
                print(json.dumps({"role": event.source.getRoleName(), "name": event.source.name}), flush=True)
        pyatspi.Registry.registerEventListener(heard, "focus:")
        print("ready", flush=True)
        pyatspi.Registry.start()
    elif command == "press":
        named(top, args[0]).queryAction().doAction(0)
    elif command == "set":
        named(top, args[0]).queryValue().currentValue = float(args[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(int(sys.argv[1]), *sys.argv[2:]))
