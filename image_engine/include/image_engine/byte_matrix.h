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
  struct Free {
    void operator()(T* p) const { std::free(p); }
  };
  std::unique_ptr<T[], Free> m_block;
};

using ByteMatrix = Matrix<uint8_t>;
using SignedMatrix = Matrix<int8_t>;
using ByteMatrixPtr = std::unique_ptr<ByteMatrix>;

}  // namespace image_engine
