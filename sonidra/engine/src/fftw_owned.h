#pragma once
// FFTW buffers and plans owned like any other resource: freed with FFTW's own
// calls on every way out of a scope.

#include <fftw3.h>

#include <memory>

namespace sonidra::fftw {

struct Free {
  void operator()(void* p) const { fftw_free(p); }
};
struct PlanFree {
  void operator()(fftw_plan_s* p) const { fftw_destroy_plan(p); }
};
using Real = std::unique_ptr<double, Free>;
using Complex = std::unique_ptr<fftw_complex, Free>;
using Plan = std::unique_ptr<fftw_plan_s, PlanFree>;

}  // namespace sonidra::fftw
