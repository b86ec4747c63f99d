// How the cost of shares sold is taken.
#pragma once

namespace domain {

// Their average cost, or the earliest lots first.
enum class CostMethod { Average, FIFO };

}  // namespace domain
