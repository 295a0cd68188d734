#pragma once
// Image planes, patterns and maps: rows x columns 8-bit values in one
// zero-filled block. Element (i, j) is row i, column j; row 0 is the top row
// of the picture.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace image_engine {

template <typename T>
class Matrix {
  static_assert(std::is_trivial_v<T>, "planes hold plain values: the block comes zeroed from calloc");

public:
  /// Allocates a zero-filled matrix.
  /// @returns nullptr when a dimension is not positive or memory is short.
  static std::unique_ptr<Matrix> create(int rows, int columns) {
    if (rows <= 0 || columns <= 0) return nullptr;
    std::unique_ptr<Matrix> m(new (std::nothrow) Matrix());
    if (!m) return nullptr;
    const size_t count = static_cast<size_t>(rows) * static_cast<size_t>(columns);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (count * sizeof(T) >= kLargeBlock) {
      // A picture-sized block in 2 MB pages: one page fault per 2 MB instead
      // of one per 4 kB when it is first written. The mapping comes zeroed;
      // it is over-allocated so that the block starts on a 2 MB boundary.
      const size_t bytes = count * sizeof(T);
      const size_t mapped = bytes + kHugePage;
      void* base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (base == MAP_FAILED) return nullptr;
      const uintptr_t start = (reinterpret_cast<uintptr_t>(base) + kHugePage - 1) & ~(uintptr_t{kHugePage} - 1);
      madvise(reinterpret_cast<void*>(start), bytes, MADV_HUGEPAGE);  // advice only: failure changes nothing
      m->m_block = std::unique_ptr<T[], Free>(reinterpret_cast<T*>(start), Free{base, mapped});
      m->m_rows = rows;
      m->m_columns = columns;
      return m;
    }
#endif
    // calloc: a large block comes straight from the system already zeroed,
    // so its pages are not written twice (once zeroed here, once filled).
    m->m_block.reset(static_cast<T*>(std::calloc(count, sizeof(T))));
    if (!m->m_block) return nullptr;
    m->m_rows = rows;
    m->m_columns = columns;
    return m;
  }

  int rows() const { return m_rows; }
  int columns() const { return m_columns; }
  size_t size() const { return static_cast<size_t>(m_rows) * static_cast<size_t>(m_columns); }

  T* operator[](int row) { return m_block.get() + static_cast<size_t>(row) * m_columns; }
  const T* operator[](int row) const { return m_block.get() + static_cast<size_t>(row) * m_columns; }
  T& at(int row, int column) { return (*this)[row][column]; }
  T at(int row, int column) const { return (*this)[row][column]; }

  T* data() { return m_block.get(); }
  const T* data() const { return m_block.get(); }
  void fill(T value) {
    for (size_t i = 0, n = size(); i < n; ++i) m_block[i] = value;
  }
  void clear() { std::memset(m_block.get(), 0, size() * sizeof(T)); }

private:
  Matrix() = default;
  int m_rows = 0;
  int m_columns = 0;
  static constexpr size_t kHugePage = size_t{2} << 20;
  static constexpr size_t kLargeBlock = size_t{4} << 20;
  struct Free {
    void* mapping = nullptr;  ///< start of the mapping of a large block (else calloc's block)
    size_t mapped = 0;
    void operator()(T* p) const {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
      if (mapping != nullptr) {
        munmap(mapping, mapped);
        return;
      }
#endif
      std::free(p);
    }
  };
  std::unique_ptr<T[], Free> m_block;
};

using ByteMatrix = Matrix<uint8_t>;
using SignedMatrix = Matrix<int8_t>;
using ByteMatrixPtr = std::unique_ptr<ByteMatrix>;

}  // namespace image_engine
