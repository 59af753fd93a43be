// Token buckets: the admission budget of a source address and the relay caps
// of a session, each a burst that refills at a steady rate.
#pragma once

#include <algorithm>
#include <chrono>

namespace tovrik {

// How many events may pass at once, and how many more each second.
struct RateLimit {
  double burst = 0;
  double per_second = 0;
};

// Holds up to `burst` tokens, gains `per_second` tokens a second; each event
// that passes takes one. Starts full (its first refill fills it).
class TokenBucket {
 public:
  using Instant = std::chrono::steady_clock::time_point;

  // True (and one token taken) when a token is there now.
  bool take(const RateLimit& limit, Instant now) {
    refill(limit, now);
    if (tokens_ < 1.0) return false;
    tokens_ -= 1.0;
    return true;
  }

  // True when the bucket has filled up again: it can be forgotten.
  bool full(const RateLimit& limit, Instant now) const { return tokens_at(limit, now) >= limit.burst; }

 private:
  double tokens_at(const RateLimit& limit, Instant now) const {
    if (now <= last_) return tokens_;
    return std::min(limit.burst, tokens_ + limit.per_second * std::chrono::duration<double>(now - last_).count());
  }
  void refill(const RateLimit& limit, Instant now) {
    if (now > last_) {
      tokens_ = tokens_at(limit, now);
      last_ = now;
    }
  }

  double tokens_ = 0;
  Instant last_{};
};

}  // namespace tovrik
