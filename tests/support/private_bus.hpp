#pragma once

// A private session bus (its own dbus-daemon) for tests, with fake services
// from python3-dbusmock (its templates or bare mock objects given methods at
// run time) or any other process that takes a name on it.
//
// Mock control calls are synchronous. call() and property() go out on the
// fixture's own connection and are awaited while the default main context
// runs, so a service served by the test process itself answers them.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gio/gio.h>

namespace quillora::test {

class PrivateBus;

struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// A fake service running on a PrivateBus; owned by the bus and stopped with it.
class Mock {
public:
    Mock(PrivateBus& bus, std::string name, std::string path)
        : m_bus(bus), m_name(std::move(name)), m_path(std::move(path)) {}
    ~Mock();
    Mock(const Mock&) = delete;
    Mock& operator=(const Mock&) = delete;

    const std::string& name() const { return m_name; }
    const std::string& path() const { return m_path; }

    // Adds a method to the mock's object (dbusmock's AddMethod; `interface`
    // empty for the object's main one). `code` is Python run for each call.
    void add_method(const std::string& interface, const std::string& method, const std::string& in_signature,
                    const std::string& out_signature, const std::string& code);
    // The arguments of each call of `method` received so far, oldest first,
    // unboxed from their variants. Throws when the mock cannot be asked.
    std::vector<std::vector<VariantPtr>> method_calls(const std::string& method);

    // Stops the process without letting it exit: calls reach it and are
    // never answered.
    void freeze();

private:
    friend class PrivateBus;
    PrivateBus& m_bus;
    std::string m_name;
    std::string m_path;
    GPid m_pid = 0;
    bool m_frozen = false;
};

class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return m_address; }
    GDBusConnection* connection() const { return m_connection; }

    // Starts one of dbusmock's templates, which owns `name` with its main
    // object at `path`; `parameters` is the template's JSON parameter text.
    Mock& start_template(const std::string& template_name, const std::string& name, const std::string& path,
                         const std::optional<std::string>& parameters = std::nullopt);
    // Starts a bare dbusmock object owning `name`, at `path` with main
    // interface `interface`; give it methods with Mock::add_method.
    Mock& start_mock(const std::string& name, const std::string& path, const std::string& interface);
    // Starts any program (`argv`, found through PATH) with this bus as its
    // session bus and waits until it owns `name`.
    Mock& start_service(const std::vector<std::string>& argv, const std::string& name, const std::string& path = "/");

    // The fake service started here that owns `name`, if any.
    Mock* find(const std::string& name);

    bool name_has_owner(const std::string& name);

    // A method call answered while the default main context runs. Null and
    // `error` set on failure.
    GVariant* call(const std::string& dest, const std::string& path, const std::string& iface,
                   const std::string& method, GVariant* params, std::string* error = nullptr);
    // One property through org.freedesktop.DBus.Properties.Get (unboxed).
    GVariant* property(const std::string& dest, const std::string& path, const std::string& iface,
                       const std::string& name);

    // Runs the default main context until `done` answers true or about 20 s pass.
    template <typename F>
    static bool pump_until(F done) {
        for (int i = 0; i < 2000; ++i) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            if (done()) return true;
            g_usleep(10000);
        }
        return false;
    }

private:
    GPid m_daemon = 0;
    std::string m_address;
    GDBusConnection* m_connection = nullptr;
    std::vector<std::unique_ptr<Mock>> m_mocks;
};

}  // namespace quillora::test
