// Installs a provider of one of the engine's host interfaces for the guard's own lifetime, then puts
// back the one it found (a test's stand-in, a temporary host).
#pragma once

template <class Provider, Provider& (*installed)(), void (*install)(Provider&)> class Scoped_provider {
  public:
    explicit Scoped_provider(Provider& provider) : before_(installed()) { install(provider); }
    ~Scoped_provider() { install(before_); }
    Scoped_provider(const Scoped_provider&) = delete;
    Scoped_provider& operator=(const Scoped_provider&) = delete;

  private:
    Provider& before_;
};
