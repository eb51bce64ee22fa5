// Where one of the engine's host interfaces is held: the provider the program installed, or else a null
// provider made on first use and never destroyed (objects that live until the process ends reach it from
// their destructors). A slot starts empty at constant initialisation, so a host is usable from any
// static constructor.
#pragma once

template <class Provider, class Null> class Host_slot {
  public:
    constexpr Host_slot() = default;
    Host_slot(const Host_slot&) = delete;
    Host_slot& operator=(const Host_slot&) = delete;

    Provider& get() const { return installed_ ? *installed_ : null_provider(); }
    // The provider lives at least as long as it is installed.
    void set(Provider& provider) { installed_ = &provider; }
    void reset() { installed_ = nullptr; } // the null provider back

    static Provider& null_provider() {
        static Provider* const provider = new Null;
        return *provider;
    }

  private:
    Provider* installed_ = nullptr;
};

// Defines a host's three entry points over its own slot, as its header declares them:
// `Provider& name()`, `void set_name(Provider&)` and `void reset_name()`.
#define SORV_HOST_SLOT(Provider, Null, name)                                                                 \
    namespace {                                                                                              \
    constinit Host_slot<Provider, Null> name##_slot;                                                         \
    }                                                                                                        \
    Provider& name() {                                                                                       \
        return name##_slot.get();                                                                            \
    }                                                                                                        \
    void set_##name(Provider& provider) {                                                                    \
        name##_slot.set(provider);                                                                           \
    }                                                                                                        \
    void reset_##name() {                                                                                    \
        name##_slot.reset();                                                                                 \
    }
