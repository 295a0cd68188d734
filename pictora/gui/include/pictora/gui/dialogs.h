#pragma once
// The dialogs of the image program. Each mirrors one plain state class
// (dialog_logic.h, shell_logic.h); controls carry object names so that
// tests and accessibility tools find them.
#include <QDialog>
#include <functional>

#include "pictora/gui/app_settings.h"
#include "pictora/gui/dialog_logic.h"
#include "pictora/gui/shell_logic.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QGroupBox;
class QPushButton;

namespace pictora::gui {

/// "Browse..." of a logo group: the chooser titled "Select logo file", then
/// the refusals. @returns whether `logo` was replaced.
bool browseLogo(QWidget* parent, LogoChoice& logo);
/// "W: %d, H: %d" for a chosen logo, empty otherwise.
QString logoSizeText(const LogoChoice& logo);

/// "Watermark Embedding Options": pages "Watermark", "Invisible", "Visible";
/// OK and Cancel, no Apply.
class EmbedSheet : public QDialog {
  Q_OBJECT
public:
  EmbedSheet(const EmbedSheetState& state, QWidget* parent = nullptr);
  const EmbedSheetState& state() const { return m_state; }
  void setCurrentPage(int page);
  int currentPage() const;

  void accept() override;

private:
  void refresh();
  void onPageChanged(int page);
  QWidget* makeWatermarkPage();
  QWidget* makeInvisiblePage();
  QWidget* makeVisiblePage();

  EmbedSheetState m_state;
  QTabWidget* m_tabs = nullptr;
  int m_page = 0;
  bool m_updating = false;
  QRadioButton *m_invisible = nullptr, *m_visible = nullptr, *m_copyright = nullptr, *m_authentication = nullptr;
  QListWidget* m_typeList = nullptr;
  QGroupBox *m_logoGroup = nullptr, *m_messageGroup = nullptr;
  QLabel* m_logoSize = nullptr;
  QLineEdit *m_logoPath = nullptr, *m_key = nullptr, *m_message = nullptr, *m_visibleLogoPath = nullptr;
  QSlider* m_level = nullptr;
  QRadioButton *m_center = nullptr, *m_corners = nullptr;
  QSpinBox *m_strength = nullptr, *m_coverage = nullptr;
};

/// "Watermark Detection Options".
class DetectDialog : public QDialog {
  Q_OBJECT
public:
  DetectDialog(const DetectionSettings& settings, QWidget* parent = nullptr);
  const DetectionSettings& values() const { return m_state.values; }
  void accept() override;

private:
  void refresh();
  DetectDialogState m_state;
  bool m_updating = false;
  QSpinBox* m_key = nullptr;
  QRadioButton *m_copyright = nullptr, *m_authentication = nullptr;
  QListWidget* m_typeList = nullptr;
  QGroupBox* m_logoGroup = nullptr;
  QLineEdit* m_logoPath = nullptr;
  QLabel* m_logoSize = nullptr;
  QPushButton* m_logoBrowse = nullptr;
  QCheckBox *m_geometry = nullptr, *m_tampered = nullptr, *m_extracted = nullptr, *m_partial = nullptr;
  QGroupBox *m_angleGroup = nullptr, *m_scaleGroup = nullptr;
  QSpinBox *m_angleInitial = nullptr, *m_angleFinal = nullptr;
  QComboBox *m_angleStep = nullptr, *m_scaleStep = nullptr;
  QDoubleSpinBox *m_scaleMin = nullptr, *m_scaleMax = nullptr;
};

/// "Multibit Watermark Detection": the message and its 64 bits.
class MultibitResultDialog : public QDialog {
  Q_OBJECT
public:
  MultibitResultDialog(const QString& message, const QString& bits, QWidget* parent = nullptr);
};

/// "TIFF Saving Options".
class TiffOptionsDialog : public QDialog {
  Q_OBJECT
public:
  TiffOptionsDialog(const TiffChoice& initial, QWidget* parent = nullptr);
  TiffChoice choice() const;

private:
  QButtonGroup *m_compression = nullptr, *m_photometric = nullptr;
};

/// "JPEG Saving Options".
class JpegOptionsDialog : public QDialog {
  Q_OBJECT
public:
  JpegOptionsDialog(const JpegChoice& initial, QWidget* parent = nullptr);
  JpegChoice choice() const;

private:
  QSpinBox* m_quality = nullptr;
  QCheckBox* m_subsampling = nullptr;
  JpegChoice m_initial;
};

/// "TGA Saving Options".
class TgaOptionsDialog : public QDialog {
  Q_OBJECT
public:
  TgaOptionsDialog(const TgaChoice& initial, QWidget* parent = nullptr);
  int depthIndex() const;

private:
  QButtonGroup* m_depth = nullptr;
};

/// The about box.
class AboutDialog : public QDialog {
  Q_OBJECT
public:
  explicit AboutDialog(QWidget* parent = nullptr);
};

/// "Batch Processing": pages "Source", "Destination", "Operation".
/// "Options..." calls `options` with the chosen operation (true: embedding).
class BatchSheet : public QDialog {
  Q_OBJECT
public:
  BatchSheet(const BatchSheetState& state, std::function<void(bool embedding)> options, QWidget* parent = nullptr);
  const BatchSheetState& state() const { return m_state; }
  void setCurrentPage(int page);

private:
  void refresh();
  BatchSheetState m_state;
  std::function<void(bool)> m_options;
  QTabWidget* m_tabs = nullptr;
  QLineEdit *m_source = nullptr, *m_destination = nullptr, *m_quality = nullptr;
  QRadioButton *m_embedding = nullptr, *m_detection = nullptr;
  QComboBox* m_format = nullptr;
  QLabel *m_formatLabel = nullptr, *m_qualityLabel = nullptr;
};

}  // namespace pictora::gui
