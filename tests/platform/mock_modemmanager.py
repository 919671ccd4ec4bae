# SPDX-License-Identifier: GPL-3.0-or-later
"""A mock ModemManager for the radio layer tests.

Runs on the bus named by DBUS_SYSTEM_BUS_ADDRESS, owns org.freedesktop.ModemManager1 and
offers one modem at /org/freedesktop/ModemManager1/Modem/0 with the Location interface.
What the modem does is chosen through org.ormelin.MockModemManager (object /control):
  SetScenario(s name, u delay_ms)  switch the behaviour (see SCENARIOS); delay_ms delays the
                                   GetLocation answer
  SetLocationText(s text)          answer GetLocation with this 3GPP text; with SignalsLocation
                                   on, the modem signals the change (PropertiesChanged)
  SetPresent(b)                    own or release org.freedesktop.ModemManager1
  SetupCalls() -> a(ub)            the arguments of every Setup call so far
  SetCellInfo(aa{sv} cells)        answer Modem.GetCellInfo with these cells; an empty list makes
                                   GetCellInfo fail as on a modem that cannot tell (the default)
Prints "ready" on stdout once both names are owned. Needs Debian's python3-dbus and
python3-gi (run it with /usr/bin/python3).
"""
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

MM = "org.freedesktop.ModemManager1"
MODEM = MM + ".Modem"
LOCATION = MM + ".Modem.Location"
PROPS = "org.freedesktop.DBus.Properties"
OBJECT_MANAGER = "org.freedesktop.DBus.ObjectManager"
CONTROL = "org.ormelin.MockModemManager"
MODEM_PATH = "/org/freedesktop/ModemManager1/Modem/0"

# name -> (enabled sources, modem present, 3GPP location text or None, GetLocation error)
SCENARIOS = {
    "gsm": (1, True, "222,01,4D2,162E,0", None),
    "lte": (1, True, "262,02,0,1A2B3C4,BEEF", None),
    "disabled": (4, True, "310,260,FFFF,FFFFFFE", None),  # GPS on, 3GPP off
    "nomodem": (1, False, None, None),
    "nolocation": (1, True, None, None),
    "malformed": (1, True, "222,01,XYZ,162E", None),
    "denied": (1, True, None, "org.freedesktop.ModemManager1.Error.Core.Unauthorized"),
}


MODEM_OBJECT = []


class MmError(dbus.DBusException):
    def __init__(self, name, text):
        super().__init__(text)
        self._dbus_error_name = name


class State:
    scenario = "gsm"
    delay_ms = 0
    enabled = 1
    signals = False
    setup_calls = []
    cell_info = []

    @classmethod
    def use(cls, name, delay_ms):
        if name not in SCENARIOS:
            raise MmError("org.ormelin.Error.UnknownScenario", name)
        cls.scenario = name
        cls.delay_ms = int(delay_ms)
        cls.enabled = SCENARIOS[name][0]
        cls.setup_calls = []


class Manager(dbus.service.Object):
    @dbus.service.method(OBJECT_MANAGER, out_signature="a{oa{sa{sv}}}")
    def GetManagedObjects(self):
        if not SCENARIOS[State.scenario][1]:
            return dbus.Dictionary({}, signature="oa{sa{sv}}")
        interfaces = {
            MODEM: dbus.Dictionary({"State": dbus.Int32(8)}, signature="sv"),
            LOCATION: location_properties(),
        }
        return {dbus.ObjectPath(MODEM_PATH): interfaces}


def location_properties():
    return dbus.Dictionary(
        {
            "Capabilities": dbus.UInt32(1 | 2 | 4),
            "Enabled": dbus.UInt32(State.enabled),
            "SignalsLocation": dbus.Boolean(State.signals),
        },
        signature="sv",
    )


class Modem(dbus.service.Object):
    @dbus.service.signal(PROPS, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        if interface == LOCATION:
            return location_properties()
        return dbus.Dictionary({}, signature="sv")

    @dbus.service.method(LOCATION, in_signature="ub")
    def Setup(self, sources, signal_location):
        State.setup_calls.append((dbus.UInt32(sources), dbus.Boolean(signal_location)))
        State.enabled = int(sources)
        State.signals = bool(signal_location)

    @dbus.service.method(LOCATION, out_signature="a{uv}", async_callbacks=("reply", "error"))
    def GetLocation(self, reply, error):
        _, _, text, failure = SCENARIOS[State.scenario]

        def answer():
            if failure:
                error(MmError(failure, "not authorised"))
            elif not State.enabled & 1 or text is None:
                reply(dbus.Dictionary({}, signature="uv"))
            else:
                reply(dbus.Dictionary({dbus.UInt32(1): dbus.String(text)}, signature="uv"))
            return False

        if State.delay_ms:
            GLib.timeout_add(State.delay_ms, answer)
        else:
            answer()


    @dbus.service.method(MODEM, out_signature="aa{sv}")
    def GetCellInfo(self):
        if not State.cell_info:
            raise MmError("org.freedesktop.ModemManager1.Error.Core.Unsupported", "no cell info")
        return dbus.Array(State.cell_info, signature="a{sv}")


class Control(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)
        self.bus = bus
        self.name = None

    @dbus.service.method(CONTROL, in_signature="su")
    def SetScenario(self, name, delay_ms):
        State.use(str(name), delay_ms)

    @dbus.service.method(CONTROL, in_signature="s")
    def SetLocationText(self, text):
        SCENARIOS["custom"] = (1, True, str(text), None)
        signals = State.signals
        State.use("custom", 0)
        State.signals = signals
        if signals:
            location = dbus.Dictionary({dbus.UInt32(1): dbus.String(text)}, signature="uv")
            MODEM_OBJECT[0].PropertiesChanged(LOCATION, {"Location": location}, dbus.Array([], signature="s"))

    @dbus.service.method(CONTROL, in_signature="b")
    def SetPresent(self, present):
        if present and self.name is None:
            self.name = dbus.service.BusName(MM, self.bus, do_not_queue=True)
        elif not present and self.name is not None:
            self.bus.release_name(MM)
            self.name = None

    @dbus.service.method(CONTROL, in_signature="aa{sv}")
    def SetCellInfo(self, cells):
        State.cell_info = list(cells)

    @dbus.service.method(CONTROL, out_signature="a(ub)")
    def SetupCalls(self):
        return dbus.Array(State.setup_calls, signature="(ub)")


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    Manager(bus, "/org/freedesktop/ModemManager1")
    MODEM_OBJECT.append(Modem(bus, MODEM_PATH))
    control = Control(bus, "/control")
    control_name = dbus.service.BusName(CONTROL, bus, do_not_queue=True)
    control.SetPresent(True)
    print("ready", flush=True)
    loop = GLib.MainLoop()
    try:
        loop.run()
    finally:
        del control_name


if __name__ == "__main__":
    sys.exit(main())
