/*
 * Rebuilds the generator state from the seed: one chain of steps supplies three running words, and
 * two of them then fill table slots 1 to 97.
 */
#include "numerics/ran1_ed1.h"

namespace numerics {

void Ran1Ed1::reseed(int32_t& seed) {
  m_initialised = true;
  m_ix1 = wrapSub(kC1, seed) % kM1;
  m_ix1 = step(m_ix1, kA1, kC1, kM1);
  m_ix2 = m_ix1 % kM2;
  m_ix1 = step(m_ix1, kA1, kC1, kM1);
  m_ix3 = m_ix1 % kM3;
  for (int j = 1; j <= 97; ++j) {
    m_ix1 = step(m_ix1, kA1, kC1, kM1);
    m_ix2 = step(m_ix2, kA2, kC2, kM2);
    m_table[static_cast<size_t>(j)] = entry(m_ix1, m_ix2);
  }
  // The caller's negative seed is replaced, so its next draw continues the sequence instead of
  // restarting it.
  seed = 1;
}

}  // namespace numerics
