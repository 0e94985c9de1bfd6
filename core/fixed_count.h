#pragma once

#include <gmp.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/count.h"

// A count of at most `Limbs` limbs of 64 bits, held in place, for a kernel
// that knows up front that none of its counts reaches 2^(64 Limbs): a table
// of them lies in one block, and each sum or product is one call of GMP's
// low-level functions on the limbs in use, without the checks for room and
// sign that each operation on a WideCount makes. Nothing is checked here:
// a result that does not fit is cut off.
namespace kestrune {

template <std::size_t Limbs>
class FixedCount {
 public:
  FixedCount() = default;
  FixedCount(std::uint64_t count) : size_(count != 0) { limbs_[0] = count; }
  explicit FixedCount(const WideCount& count) {
    const auto* raw = count.backend().data();
    size_ = static_cast<mp_size_t>(std::min(mpz_size(raw), Limbs));
    std::copy_n(mpz_limbs_read(raw), size_, limbs_.begin());
  }

  WideCount wide() const {
    WideCount count;
    auto* raw = count.backend().data();
    std::copy_n(limbs_.begin(), size_, mpz_limbs_write(raw, std::max<mp_size_t>(size_, 1)));
    mpz_limbs_finish(raw, size_);
    return count;
  }

  mp_size_t size() const { return size_; }

  friend bool operator==(const FixedCount& a, int b) {
    return b == 0 ? a.size_ == 0 : a.size_ == 1 && a.limbs_[0] == static_cast<mp_limb_t>(b);
  }

  FixedCount& operator+=(const FixedCount& other) {
    mp_size_t n = std::max(size_, other.size_);
    if (n == 0) return *this;
    mp_limb_t carry = mpn_add_n(limbs_.data(), limbs_.data(), other.limbs_.data(), n);
    finishAt(n, carry);
    return *this;
  }

  // Only a count no larger than this one is taken away.
  FixedCount& operator-=(const FixedCount& other) {
    if (other.size_ == 0) return *this;
    mpn_sub(limbs_.data(), limbs_.data(), size_, other.limbs_.data(), other.size_);
    normalize();
    return *this;
  }

  FixedCount& operator*=(const FixedCount& other) { return *this = *this * other; }

  friend FixedCount operator+(FixedCount a, const FixedCount& b) { return a += b; }

  friend FixedCount operator*(const FixedCount& a, const FixedCount& b) {
    FixedCount product;
    if (a.size_ == 0 || b.size_ == 0) return product;
    std::array<mp_limb_t, 2 * Limbs> wide;
    mp_size_t n = multiply(wide.data(), a, b);
    product.size_ = std::min<mp_size_t>(n, Limbs);
    std::copy_n(wide.begin(), product.size_, product.limbs_.begin());
    return product;
  }

  // sum += a * b, a row of the longer for each limb of the shorter, added
  // where it lands: no product is written out first.
  friend void addProduct(FixedCount& sum, const FixedCount& a, const FixedCount& b) {
    if (a.size_ == 0 || b.size_ == 0) return;
    const FixedCount& big = a.size_ >= b.size_ ? a : b;
    const FixedCount& small = a.size_ >= b.size_ ? b : a;
    mp_limb_t* to = sum.limbs_.data();
    // The limbs in use only grow: the sum is at least what it was and at
    // least the product, which has big.size_ + small.size_ - 1 limbs or one
    // more.
    mp_size_t size = sum.size_;
    for (mp_size_t i = 0; i < small.size_; ++i) {
      mp_limb_t carry = mpn_addmul_1(to + i, big.limbs_.data(), big.size_, small.limbs_[i]);
      mp_size_t above = i + big.size_;
      size = std::max(size, above);
      if (carry == 0) continue;
      if (above < size) carry = mpn_add_1(to + above, to + above, size - above, carry);
      if (carry != 0 && size < static_cast<mp_size_t>(Limbs)) to[size++] = carry;
    }
    sum.size_ = size;
  }

 private:
  // The limbs of a * b, both not zero, into `to`: their count.
  static mp_size_t multiply(mp_limb_t* to, const FixedCount& a, const FixedCount& b) {
    if (a.size_ >= b.size_) {
      mpn_mul(to, a.limbs_.data(), a.size_, b.limbs_.data(), b.size_);
    } else {
      mpn_mul(to, b.limbs_.data(), b.size_, a.limbs_.data(), a.size_);
    }
    mp_size_t n = a.size_ + b.size_;
    return to[n - 1] == 0 ? n - 1 : n;
  }

  // After an addition into the limbs below `at`: the carry out of them
  // carried on through the limbs in use above.
  void carryFrom(mp_size_t at, mp_limb_t carry) {
    mp_size_t top = std::max(size_, at);
    if (carry != 0 && top > at)
      carry = mpn_add_1(limbs_.data() + at, limbs_.data() + at, top - at, carry);
    finishAt(top, carry);
  }

  // The limbs below `top` summed, `carry` out of them: a limb past the top
  // of a sum is zero only where it wrapped, so a sum without a carry needs
  // no normalizing.
  void finishAt(mp_size_t top, mp_limb_t carry) {
    size_ = top;
    if (carry != 0 && top < static_cast<mp_size_t>(Limbs)) limbs_[size_++] = carry;
  }

  void normalize() {
    while (size_ > 0 && limbs_[size_ - 1] == 0)
      --size_;
  }

  // Every limb at or above size_ is zero, so that sums need not clear them.
  std::array<mp_limb_t, Limbs> limbs_{};
  mp_size_t size_ = 0;
};

}  // namespace kestrune
