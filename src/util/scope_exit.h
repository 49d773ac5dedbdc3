// ScopeExit: runs a call when the scope that made it ends, however it ends
// (a return, a failure answered early, an exception on its way out), so that
// a count raised or a resource taken is given back on every path.
#pragma once

#include <utility>

namespace quorvel::util {

template <class F>
class ScopeExit {
  public:
    explicit ScopeExit(F call) : call_(std::move(call)) {}
    ~ScopeExit() { call_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

  private:
    F call_;
};

}  // namespace quorvel::util
