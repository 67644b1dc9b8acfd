#!/usr/bin/python3
"""A small in-memory Secret Service (org.freedesktop.secrets) for tests.

Speaks the "plain" session algorithm only, keeps one default collection and
never prompts. With --locked the default collection reports itself locked.
Prints "ready" once it owns its name.
"""
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BASE = "/org/freedesktop/secrets"
SERVICE = "org.freedesktop.Secret.Service"
COLLECTION = "org.freedesktop.Secret.Collection"
ITEM = "org.freedesktop.Secret.Item"
PROPS = "org.freedesktop.DBus.Properties"


class Props(dbus.service.Object):
    interface = None

    def props(self):
        return {}

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.props()[name]

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.props() if interface == self.interface else {}

    @dbus.service.method(PROPS, in_signature="ssv")
    def Set(self, interface, name, value):
        pass


class Item(Props):
    interface = ITEM

    def __init__(self, bus, path, attributes, label, secret):
        super().__init__(bus, path)
        self.path, self.attributes, self.label, self.secret = path, attributes, label, secret

    def props(self):
        return {"Locked": dbus.Boolean(False), "Attributes": dbus.Dictionary(self.attributes, signature="ss"),
                "Label": dbus.String(self.label), "Created": dbus.UInt64(0), "Modified": dbus.UInt64(0)}

    def secret_struct(self, session):
        return dbus.Struct((dbus.ObjectPath(session), dbus.ByteArray(b""), dbus.ByteArray(self.secret),
                            dbus.String("text/plain")), signature="oayays")

    @dbus.service.method(ITEM, in_signature="o", out_signature="(oayays)")
    def GetSecret(self, session):
        return self.secret_struct(session)


class Collection(Props):
    interface = COLLECTION

    def __init__(self, bus, store, locked):
        super().__init__(bus, BASE + "/collection/login")
        self.bus, self.store, self.locked = bus, store, locked

    def props(self):
        return {"Items": dbus.Array([i.path for i in self.store.items], signature="o"),
                "Label": dbus.String("Login"), "Locked": dbus.Boolean(self.locked),
                "Created": dbus.UInt64(0), "Modified": dbus.UInt64(0)}

    @dbus.service.method(COLLECTION, in_signature="a{sv}(oayays)b", out_signature="oo")
    def CreateItem(self, properties, secret, replace):
        attributes = dict(properties.get(ITEM + ".Attributes", {}))
        label = str(properties.get(ITEM + ".Label", ""))
        if replace:
            self.store.items = [i for i in self.store.items if i.attributes != attributes]
        path = "%s/collection/login/%d" % (BASE, len(self.store.items) + 1 + self.store.created)
        self.store.created += 1
        self.store.items.append(Item(self.bus, path, attributes, label, bytes(secret[2])))
        return dbus.ObjectPath(path), dbus.ObjectPath("/")


class DefaultAlias(Collection):
    """The same collection as seen through its alias path."""

    def __init__(self, bus, collection):
        Props.__init__(self, bus, BASE + "/aliases/default")
        self.collection = collection

    def props(self):
        return self.collection.props()

    @dbus.service.method(COLLECTION, in_signature="a{sv}(oayays)b", out_signature="oo")
    def CreateItem(self, properties, secret, replace):
        return self.collection.CreateItem(properties, secret, replace)


class Service(Props):
    interface = SERVICE

    def __init__(self, bus, locked):
        super().__init__(bus, BASE)
        self.items, self.created = [], 0
        self.collection = Collection(bus, self, locked)
        self.alias = DefaultAlias(bus, self.collection)

    def props(self):
        return {"Collections": dbus.Array([dbus.ObjectPath(BASE + "/collection/login")], signature="o")}

    @dbus.service.method(SERVICE, in_signature="sv", out_signature="vo")
    def OpenSession(self, algorithm, value):
        if algorithm != "plain":
            raise dbus.exceptions.DBusException("only plain", name="org.freedesktop.DBus.Error.NotSupported")
        return dbus.String("", variant_level=1), dbus.ObjectPath(BASE + "/session/1")

    @dbus.service.method(SERVICE, in_signature="a{ss}", out_signature="aoao")
    def SearchItems(self, attributes):
        found = [i.path for i in self.items if all(i.attributes.get(k) == v for k, v in attributes.items())]
        if self.collection.locked:
            return dbus.Array([], signature="o"), dbus.Array(found, signature="o")
        return dbus.Array(found, signature="o"), dbus.Array([], signature="o")

    @dbus.service.method(SERVICE, in_signature="aoo", out_signature="a{o(oayays)}")
    def GetSecrets(self, items, session):
        return dbus.Dictionary({i.path: i.secret_struct(session) for i in self.items if i.path in items},
                               signature="o(oayays)")

    @dbus.service.method(SERVICE, in_signature="s", out_signature="o")
    def ReadAlias(self, name):
        return dbus.ObjectPath(BASE + "/collection/login" if name == "default" else "/")


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    service = Service(bus, "--locked" in sys.argv)
    name = dbus.service.BusName("org.freedesktop.secrets", bus)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del service, name


if __name__ == "__main__":
    main()
