#include "domain/returns.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace domain::returns {
namespace {

constexpr double kSecondsPerYear = 86400.0 * 365.0;
// The rates a money-weighted return may take, as growth factors 1 + r.
constexpr double kMinGrowth = 1 - 0.9999;
constexpr double kMaxGrowth = 1 + 100.0;
// Cell width on the log-growth axis in which sign changes are looked for:
// roots closer together than this can hide each other.
constexpr double kGridStep = 0.05;

bool before(const Time& a, const Time& b) { return a.Before(b); }
bool same(const Time& a, const Time& b) { return a.CompareInstant(b) == 0; }

double yearsBetween(const Time& from, const Time& at) {
  const double secs = static_cast<double>(at.Unix() - from.Unix()) +
                      (at.Nanosecond() - from.Nanosecond()) / 1e9;
  return secs / kSecondsPerYear;
}

// A cash flow as the rate search sees it: signed, at years from the start.
struct Dated {
  double years;
  double amount;
};

// The flows of a period as one list in date order, held as two: those
// kept from an earlier measurement, then the rest (either may be empty).
struct FlowParts {
  std::span<const Flow> first, second;
  bool empty() const { return first.empty() && second.empty(); }
  size_t size() const { return first.size() + second.size(); }
  template <class F>
  void each(F&& f) const {
    for (const Flow& x : first) f(x);
    for (const Flow& x : second) f(x);
  }
};

// A positive multiple of the net present value at growth e^x. Scaling by
// e^(x * tMax) when x < 0 keeps every exponent at or below zero, so neither
// branch overflows however long the period; the sign is what the search uses.
double scaledNpv(std::span<const Dated> flows, double x, double tMax) {
  double sum = 0;
  for (const Dated& f : flows) {
    const double e = x >= 0 ? -x * f.years : x * (tMax - f.years);
    sum += f.amount * std::exp(e);
  }
  return sum;
}

int signOf(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// The signs scaledNpv gives along one side of the grid (the points k x
// kGridStep from 0, or minus that), for one multiplication a flow a point:
// a flow's factor there is taken as its factor at one step raised to k. A
// sign is given only when the sum so found lies farther from 0 than its
// own error and the rounding error of scaledNpv together, so it is the
// sign scaledNpv would give; 0 leaves the point to scaledNpv.
class GridSigns {
 public:
  GridSigns(std::span<const Dated> flows, double tMax, bool down) : flows_(flows), tMax_(tMax), down_(down) {
    step_.reserve(flows.size());
    factor_.assign(flows.size(), 1.0);
    for (const Dated& f : flows) step_.push_back(std::exp(-kGridStep * (down ? tMax - f.years : f.years)));
  }

  // The sign at the side's next point `x`, the points before it all asked.
  int Next(double x) {
    ++k_;
    double sum = 0, size = 0;
    for (size_t i = 0; i < flows_.size(); ++i) {
      factor_[i] *= step_[i];
      const double term = flows_[i].amount * factor_[i];
      sum += term;
      size += std::abs(term);
    }
    constexpr double eps = std::numeric_limits<double>::epsilon();
    const double k = static_cast<double>(k_);
    // Each factor: k roundings of the step's and one of its own, and the
    // distance between x and k steps; then both sums' roundings.
    const double drift = std::abs(x - (down_ ? -k : k) * kGridStep) * tMax_;
    const double relative = (2 * k + 2) * eps + drift * 1.01 + 2 * (static_cast<double>(flows_.size()) + 4) * eps;
    const double margin = size * relative * 1.1;
    if (!(std::abs(sum) > margin)) return 0;
    return signOf(sum);
  }

 private:
  std::span<const Dated> flows_;
  double tMax_;
  bool down_;
  std::vector<double> step_, factor_;
  int64_t k_ = 0;
};

// A root of `f` in [a, b], where f(a) and f(b) differ in sign: regula falsi
// with the Illinois step, which keeps the root bracketed and converges in a
// handful of evaluations; each evaluation costs a pass over every flow.
template <class F>
double solveBracket(const F& f, double a, double fa, double b, double fb) {
  int side = 0;
  for (int iter = 0; iter < 200; ++iter) {
    double c = (a * fb - b * fa) / (fb - fa);
    if (!(c > a && c < b)) c = a + (b - a) / 2;
    const double fc = f(c);
    if (fc == 0) return c;
    if (signOf(fc) == signOf(fb)) {
      b = c;
      fb = fc;
      if (side == -1) fa /= 2;
      side = -1;
    } else {
      a = c;
      fa = fc;
      if (side == 1) fb /= 2;
      side = 1;
    }
    if (b - a <= 1e-15 * (1 + std::abs(a))) break;
  }
  return a + (b - a) / 2;
}

// The marks of the period: `from`, the sum of the flows' in and out at each
// distinct instant (flows ascending), and `to`.
std::vector<Mark> marksOf(const Time& from, const Time& to, const FlowParts& flows) {
  std::vector<Mark> marks;
  marks.reserve(flows.size() + 2);
  marks.push_back(Mark{from, 0, 0, std::nullopt});
  flows.each([&](const Flow& f) {
    if (!same(marks.back().at, f.at)) marks.push_back(Mark{f.at, 0, 0, std::nullopt});
    marks.back().in += f.in;
    marks.back().out += f.out;
    marks.back().fee += f.fee;
  });
  if (!same(marks.back().at, to)) marks.push_back(Mark{to, 0, 0, std::nullopt});
  return marks;
}

// The value a sub-period opening at marks[i] starts from: the value after
// its flows, plus the fees paid there when nothing was held before (the
// first mark counts as such). Such a fee falls in no sub-period ending at
// its mark, which starts at 0, so the next one carries it. The values of
// marks[i] and of the one before must be known.
double openingValue(std::span<const Mark> marks, size_t i) {
  const bool flatBefore = i == 0 || *marks[i - 1].value == 0;
  return *marks[i].value + (flatBefore ? marks[i].fee : 0);
}

}  // namespace

std::vector<Time> StepEnds(const Time& from, const Time& to, Step step) {
  std::vector<Time> ends;
  if (from.After(to)) return ends;
  const int32_t offset = from.Offset();
  const auto wall = from.Wall();
  // The next step's first second, counted from `from`'s own calendar day.
  auto stepEnd = [&](int64_t k) {
    switch (step) {
      case Step::Day:
        return Time::FromCivil(wall.year, wall.month, wall.day + k + 1, 0, 0, -1, 0, offset);
      case Step::Week: {
        const int64_t days = platform::timetext::DaysFromCivil(wall.year, wall.month, wall.day);
        // 1970-01-01 was a Thursday; Monday counts as 0.
        const int64_t weekday = ((days + 3) % 7 + 7) % 7;
        return Time::FromCivil(wall.year, wall.month, wall.day + (6 - weekday) + 7 * k + 1, 0, 0,
                               -1, 0, offset);
      }
      case Step::Month:
        break;
    }
    return Time::FromCivil(wall.year, wall.month + k + 1, 1, 0, 0, -1, 0, offset);
  };
  for (int64_t k = 0;; ++k) {
    const Time end = stepEnd(k);
    if (!before(end, to)) break;
    ends.push_back(end);
  }
  ends.push_back(to);
  return ends;
}

std::optional<double> TimeWeightedPercent(std::span<const Mark> marks) {
  double growth = 1;
  bool measured = false;
  for (size_t i = 0; i < marks.size(); ++i) {
    if (!marks[i].value) return std::nullopt;
    if (i == 0) continue;
    const double start = openingValue(marks, i - 1);
    if (start == 0) continue;  // nothing was invested over this stretch
    const Mark& end = marks[i];
    growth *= (*end.value + end.out - end.in) / start;
    measured = true;
  }
  if (!measured) return std::nullopt;
  return (growth - 1) * 100;
}

std::vector<std::optional<double>> TimeWeightedIndex(std::span<const Mark> marks,
                                                     std::span<const SeriesPoint> points) {
  std::vector<std::optional<double>> index;
  index.reserve(points.size());
  double growth = 1;
  bool known = true;
  size_t next = 0;  // the first mark after the points so far
  for (const SeriesPoint& p : points) {
    for (; next < marks.size() && !p.date.Before(marks[next].at); ++next) {
      if (!marks[next].value) known = false;
      if (!known || next == 0) continue;
      const Mark& end = marks[next];
      if (const double start = openingValue(marks, next - 1); start != 0) {
        growth *= (*end.value + end.out - end.in) / start;
      }
    }
    if (!known) {
      index.push_back(std::nullopt);
      continue;
    }
    // Inside a sub-period: its growth so far, from the value at the point.
    const double start = next == 0 || same(marks[next - 1].at, p.date) ? 0 : openingValue(marks, next - 1);
    if (start == 0) {
      index.push_back(growth * 100);
    } else if (p.value) {
      index.push_back(growth * (*p.value / start) * 100);
    } else {
      index.push_back(std::nullopt);
    }
  }
  return index;
}

namespace {

std::optional<double> moneyWeighted(const Time& from, const Time& to, const FlowParts& flows, double valueAtTo) {
  std::vector<Dated> dated;
  dated.reserve(flows.size() + 1);
  bool dependsOnRate = false;
  flows.each([&](const Flow& f) {
    const double amount = f.out - f.in;
    if (amount == 0) return;
    const double years = yearsBetween(from, f.at);
    dated.push_back(Dated{years, amount});
    dependsOnRate = dependsOnRate || years != 0;
  });
  if (valueAtTo != 0) {
    const double years = yearsBetween(from, to);
    dated.push_back(Dated{years, valueAtTo});
    dependsOnRate = dependsOnRate || years != 0;
  }
  if (!dependsOnRate) return std::nullopt;
  double tMax = 0;
  for (const Dated& d : dated) tMax = std::max(tMax, d.years);
  auto f = [&](double x) { return scaledNpv(dated, x, tMax); };

  // Walk the grid outward from a rate of 0, always on the side that has
  // covered the smaller distance in r, until both sides have covered the
  // distance of the nearest root found: a root on the other side can be
  // nearer in r though farther in log growth (-40 % against +45 %).
  const double lo = std::log(kMinGrowth);
  const double hi = std::log(kMaxGrowth);
  const double f0 = f(0);
  if (f0 == 0) return 0.0;
  std::optional<double> best;
  auto consider = [&best](double x) {
    if (!best || std::abs(std::expm1(x)) < std::abs(std::expm1(*best))) best = x;
  };
  // A point of the walk: its x, the sign there and, once computed, the
  // value scaledNpv gives (which the bracket search starts from).
  struct Point {
    double x = 0;
    int sign = 0;
    std::optional<double> value;
  };
  auto valueOf = [&](Point& p) {
    if (!p.value) p.value = f(p.x);
    return *p.value;
  };
  // The signs along a side for a multiplication a flow, where the factors
  // stay far from underflow and there are enough flows to be worth it.
  const bool cheapSigns = dated.size() >= 64 && tMax * std::max(hi, -lo) < 600;
  std::optional<GridSigns> upSigns, downSigns;
  auto next = [&](std::optional<GridSigns>& signs, bool down, double x) {
    Point p{x};
    if (cheapSigns) {
      if (!signs) signs.emplace(dated, tMax, down);
      p.sign = signs->Next(x);
    }
    if (p.sign == 0) {
      p.value = f(x);
      p.sign = signOf(*p.value);
    }
    return p;
  };
  Point up{0, signOf(f0), f0}, down{0, signOf(f0), f0};
  while (up.x < hi || down.x > lo) {
    const double upR = std::expm1(up.x), downR = -std::expm1(down.x);
    if (best) {
      const double reach = std::abs(std::expm1(*best));
      if ((up.x >= hi || upR >= reach) && (down.x <= lo || downR >= reach)) break;
    }
    if (up.x < hi && (down.x <= lo || upR <= downR)) {
      Point p = next(upSigns, false, std::min(hi, up.x + kGridStep));
      if (p.value && *p.value == 0) {
        consider(p.x);
      } else if (p.sign != up.sign) {
        consider(solveBracket(f, up.x, valueOf(up), p.x, valueOf(p)));
      }
      up = p;
    } else {
      Point p = next(downSigns, true, std::max(lo, down.x - kGridStep));
      if (p.value && *p.value == 0) {
        consider(p.x);
      } else if (p.sign != down.sign) {
        consider(solveBracket(f, p.x, valueOf(p), down.x, valueOf(down)));
      }
      down = p;
    }
  }
  // The interval is open: a root on its very edge is no answer.
  if (!best || *best <= lo || *best >= hi) return std::nullopt;
  return std::expm1(*best) * 100;
}

}  // namespace

std::optional<double> MoneyWeightedPercent(const Time& from, const Time& to, std::span<const Flow> flows,
                                           double valueAtTo) {
  return moneyWeighted(from, to, FlowParts{flows, {}}, valueAtTo);
}

std::optional<double> AnnualPercent(std::optional<double> cumulative, double days) {
  if (!cumulative || !(days >= 365)) return std::nullopt;
  const double r = std::expm1(std::log1p(*cumulative / 100) * (365 / days)) * 100;
  if (!std::isfinite(r)) return std::nullopt;  // a loss past everything has no yearly rate
  return r;
}

std::optional<double> PeriodPercent(std::optional<double> perYear, double days) {
  if (!perYear || !(days > 0)) return std::nullopt;
  const double r = std::expm1(std::log1p(*perYear / 100) * (days / 365)) * 100;
  if (!std::isfinite(r)) return std::nullopt;
  return r;
}

std::optional<double> SimplePercent(double in, double out, double valueAtTo) {
  if (!(in > 0)) return std::nullopt;
  return (valueAtTo + out - in) / in * 100;
}

Performance Measure(const Time& from, const Time& to, Step step, std::span<const Flow> flows,
                    const ValueAt& valueAt) {
  return Measure(from, to, step, flows, {}, valueAt);
}

Performance Measure(const Time& from, const Time& to, Step step, std::span<const Flow> kept,
                    std::span<const Flow> more, const ValueAt& valueAt) {
  Performance perf;
  // The flows of the period in date order: the given ones themselves when
  // they already are (a long list need not be copied).
  const auto earlier = [](const Flow& a, const Flow& b) { return before(a.at, b.at); };
  const auto outside = [&](const Flow& f) { return before(f.at, from) || to.Before(f.at); };
  const auto inOrder = [&](std::span<const Flow> part) {
    return std::none_of(part.begin(), part.end(), outside) && std::is_sorted(part.begin(), part.end(), earlier);
  };
  FlowParts inside{kept, more};
  std::vector<Flow> sorted;
  if (!inOrder(kept) || !inOrder(more) || (!kept.empty() && !more.empty() && earlier(more.front(), kept.back()))) {
    sorted.reserve(inside.size());
    inside.each([&](const Flow& f) {
      if (!outside(f)) sorted.push_back(f);
    });
    std::stable_sort(sorted.begin(), sorted.end(), earlier);
    inside = FlowParts{sorted, {}};
  }
  double totalIn = 0, totalOut = 0;
  inside.each([&](const Flow& f) {
    totalIn += f.in;
    totalOut += f.out;
  });
  // The sub-periods start at `from` and end at `to`, with or without a flow.
  std::vector<Mark> marks = marksOf(from, to, inside);

  const std::vector<Time> ends = StepEnds(from, to, step);
  perf.series.reserve(ends.size());
  // One ascending sweep over the marks and the step ends together.
  size_t m = 0;
  double net = 0;
  for (const Time& end : ends) {
    while (m < marks.size() && !end.Before(marks[m].at)) {
      marks[m].value = valueAt(marks[m].at);
      net += marks[m].in - marks[m].out;
      ++m;
    }
    // A step end that is also a mark has just been valued.
    const std::optional<double> value =
        m > 0 && same(marks[m - 1].at, end) ? marks[m - 1].value : valueAt(end);
    perf.series.push_back(SeriesPoint{end, value, net});
  }

  if (inside.empty()) return perf;
  perf.timeWeightedPercent = TimeWeightedPercent(marks);
  const auto index = TimeWeightedIndex(marks, perf.series);
  for (size_t i = 0; i < index.size(); ++i) perf.series[i].timeWeightedIndex = index[i];
  const std::optional<double> valueAtTo = marks.back().value;
  if (valueAtTo) {
    perf.simplePercent = SimplePercent(totalIn, totalOut, *valueAtTo);
    perf.moneyWeightedPercent = moneyWeighted(from, to, inside, *valueAtTo);
  }
  const double days = yearsBetween(from, to) * 365;
  perf.timeWeightedAnnualPercent = AnnualPercent(perf.timeWeightedPercent, days);
  perf.moneyWeightedPeriodPercent = PeriodPercent(perf.moneyWeightedPercent, days);
  return perf;
}

}  // namespace domain::returns
