// Asks the Wayland compositor of WAYLAND_DISPLAY for an xdg-activation token, as a launcher does
// before it starts a program, and prints it. With no serial and no surface: a compositor that asks
// for proof of a recent user action refuses such a token, one that does not (sway 1.7) grants it.
// Exit status: 0 with the token printed, 1 when the compositor offers no xdg-activation or sends no
// token.
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "xdg-activation-v1-client-protocol.h"

namespace {

struct DisplayCloser {
    void operator()(wl_display* display) const noexcept { wl_display_disconnect(display); }
};
struct RegistryDestroyer {
    void operator()(wl_registry* registry) const noexcept { wl_registry_destroy(registry); }
};
struct ActivationDestroyer {
    void operator()(xdg_activation_v1* activation) const noexcept { xdg_activation_v1_destroy(activation); }
};
struct TokenDestroyer {
    void operator()(xdg_activation_token_v1* token) const noexcept { xdg_activation_token_v1_destroy(token); }
};

struct Found {
    std::unique_ptr<xdg_activation_v1, ActivationDestroyer> activation;
    std::string token;
    bool done = false;
};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t /*version*/) {
    auto* found = static_cast<Found*>(data);
    if (std::strcmp(interface, xdg_activation_v1_interface.name) != 0) return;
    found->activation.reset(
        static_cast<xdg_activation_v1*>(wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1)));
}

void OnGlobalRemoved(void* /*data*/, wl_registry* /*registry*/, uint32_t /*name*/) {}

void OnDone(void* data, xdg_activation_token_v1* /*token*/, const char* text) {
    auto* found = static_cast<Found*>(data);
    found->token = text;
    found->done = true;
}

const wl_registry_listener kRegistryListener{OnGlobal, OnGlobalRemoved};
const xdg_activation_token_v1_listener kTokenListener{OnDone};

}  // namespace

int main() {
    const std::unique_ptr<wl_display, DisplayCloser> display(wl_display_connect(nullptr));
    if (!display) {
        std::fputs("activation_token: cannot connect to the Wayland display\n", stderr);
        return 1;
    }
    Found found;
    const std::unique_ptr<wl_registry, RegistryDestroyer> registry(wl_display_get_registry(display.get()));
    wl_registry_add_listener(registry.get(), &kRegistryListener, &found);
    wl_display_roundtrip(display.get());
    if (!found.activation) {
        std::fputs("activation_token: the compositor offers no xdg_activation_v1\n", stderr);
        return 1;
    }
    const std::unique_ptr<xdg_activation_token_v1, TokenDestroyer> token(
        xdg_activation_v1_get_activation_token(found.activation.get()));
    xdg_activation_token_v1_add_listener(token.get(), &kTokenListener, &found);
    xdg_activation_token_v1_commit(token.get());
    while (!found.done && wl_display_roundtrip(display.get()) >= 0) {
    }
    if (!found.done || found.token.empty()) {
        std::fputs("activation_token: the compositor sent no token\n", stderr);
        return 1;
    }
    std::printf("%s\n", found.token.c_str());
    return 0;
}
