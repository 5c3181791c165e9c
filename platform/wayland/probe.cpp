/*
 * Answers whether a Wayland display announces a seat, using libwayland-client loaded at run time
 * instead of linked. It looks up the entry points, opens a connection, listens to the registry for
 * one round trip and then tears everything down in reverse order. The answer starts at -1 and
 * changes only when that round trip succeeds.
 */
#include "platform/wayland/probe.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstring>

namespace snow {

int wayland_has_seat(const std::string& name) {
    void* lib = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return -1;
    // One incomplete type serves for both the display and the registry, since the library lets a
    // wl_display pointer be used as a wl_proxy.
    struct proxy;
    using connect_fn = proxy* (*)(const char*);
    using disconnect_fn = void (*)(proxy*);
    using roundtrip_fn = int (*)(proxy*);
    using marshal_fn = proxy* (*)(proxy*, std::uint32_t, const void*, ...);
    using listener_fn = int (*)(proxy*, void (**)(void), void*);
    using destroy_fn = void (*)(proxy*);
    auto connect = reinterpret_cast<connect_fn>(dlsym(lib, "wl_display_connect"));
    auto disconnect = reinterpret_cast<disconnect_fn>(dlsym(lib, "wl_display_disconnect"));
    auto roundtrip = reinterpret_cast<roundtrip_fn>(dlsym(lib, "wl_display_roundtrip"));
    auto marshal = reinterpret_cast<marshal_fn>(dlsym(lib, "wl_proxy_marshal_constructor"));
    auto add_listener = reinterpret_cast<listener_fn>(dlsym(lib, "wl_proxy_add_listener"));
    auto destroy = reinterpret_cast<destroy_fn>(dlsym(lib, "wl_proxy_destroy"));
    const void* registry_interface = dlsym(lib, "wl_registry_interface");
    int answer = -1;
    if (connect && disconnect && roundtrip && marshal && add_listener && destroy && registry_interface) {
        if (proxy* display = connect(name.empty() ? nullptr : name.c_str())) {
            // wl_display.get_registry (request 1), then every global is
            // announced to the registry's listener before a round trip ends.
            if (proxy* registry = marshal(display, 1, registry_interface, nullptr)) {
                struct seen {
                    bool seat = false;
                };
                using global_fn = void (*)(void*, proxy*, std::uint32_t, const char*, std::uint32_t);
                using remove_fn = void (*)(void*, proxy*, std::uint32_t);
                // Static because the library keeps the pointer to this table; the two members must
                // stay in the protocol's event order, global before global_remove.
                static const struct {
                    global_fn global;
                    remove_fn global_remove;
                } listener = {
                    [](void* data, proxy*, std::uint32_t, const char* interface, std::uint32_t) {
                        if (std::strcmp(interface, "wl_seat") == 0) static_cast<seen*>(data)->seat = true;
                    },
                    [](void*, proxy*, std::uint32_t) {},
                };
                seen globals;
                add_listener(registry,
                             reinterpret_cast<void (**)(void)>(const_cast<void*>(static_cast<const void*>(&listener))),
                             &globals);
                // The listener runs inside this call, so the flag is settled once it returns; a
                // negative result means the connection failed and leaves -1.
                if (roundtrip(display) >= 0) answer = globals.seat ? 1 : 0;
                destroy(registry);
            }
            disconnect(display);
        }
    }
    // Unloaded last, because the calls above run code inside it.
    dlclose(lib);
    return answer;
}

}  // namespace snow
