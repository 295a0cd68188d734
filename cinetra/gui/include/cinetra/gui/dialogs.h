#pragma once
// The small modal dialogs of the main dialog: the raw-format settings of a
// YUV input, Play Options, Encode Options and Decoding Options.
#include <QDialog>

#include "cinetra/gui/logic.h"
#include "cinetra/run/frame_source.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;

namespace cinetra::gui {

/// "Set Raw-Format File Info": how a raw YUV sequence is laid out.
class RawFormatDialog : public QDialog {
  Q_OBJECT
public:
  explicit RawFormatDialog(const RawFormat& format, QWidget* parent = nullptr);
  RawFormat format() const;

  QLineEdit* baseEdit() const { return m_base; }
  QSpinBox* firstSpin() const { return m_first; }
  QSpinBox* lastSpin() const { return m_last; }
  QSpinBox* widthSpin() const { return m_width; }
  QSpinBox* heightSpin() const { return m_height; }
  QRadioButton* uvModeRadio(int mode) const;

private:
  QLineEdit* m_base;
  QSpinBox* m_first;
  QSpinBox* m_last;
  QSpinBox* m_width;
  QSpinBox* m_height;
  QButtonGroup* m_uv;
};

/// "Play Options": which video PLAY shows and which frames.
class PlayOptionsDialog : public QDialog {
  Q_OBJECT
public:
  explicit PlayOptionsDialog(const PlaySettings& play, QWidget* parent = nullptr);
  PlaySettings play() const { return m_play; }
  void accept() override;

  QSpinBox* fromSpin() const { return m_from; }
  QSpinBox* toSpin() const { return m_to; }
  QRadioButton* inputRadio() const { return m_input; }
  QRadioButton* outputRadio() const { return m_output; }

private:
  PlaySettings m_play;
  QSpinBox* m_from;
  QSpinBox* m_to;
  QRadioButton* m_input;
  QRadioButton* m_output;
};

/// "Encode Options": the bit rate of an MPEG output.
class EncodeOptionsDialog : public QDialog {
  Q_OBJECT
public:
  explicit EncodeOptionsDialog(int32_t bitRate, QWidget* parent = nullptr);
  int32_t bitRate() const { return m_bitRate; }
  void accept() override;

  QLineEdit* bitRateEdit() const { return m_edit; }

private:
  int32_t m_bitRate;
  QLineEdit* m_edit;
};

/// "Decoding Options": the MPEG decoder's settings on three tabs, and the
/// command that decodes the frame range into files.
class DecodingOptionsDialog : public QDialog {
  Q_OBJECT
public:
  explicit DecodingOptionsDialog(const DecoderSettings& decoder, QWidget* parent = nullptr);
  /// The settings as the pages hold them now.
  DecoderSettings decoder() const;
  void accept() override;
  /// "Decode to files": the frames of the range into the output folder.
  void decodeToFiles();

  QTabWidget* tabs() const { return m_tabs; }
  QComboBox* categoryCombo() const { return m_category; }
  QStackedWidget* categoryPages() const { return m_categoryPages; }
  QLineEdit* bitstreamEdit() const { return m_bitstream; }
  QComboBox* outputCombo() const { return m_output; }
  QLineEdit* outputFolderEdit() const { return m_folder; }
  QLineEdit* baseNameEdit() const { return m_baseName; }
  QSpinBox* firstFrameSpin() const { return m_firstFrame; }
  QSpinBox* lastFrameSpin() const { return m_lastFrame; }
  QRadioButton* doubleIdctRadio() const { return m_idctDouble; }
  QRadioButton* fastIdctRadio() const { return m_idctFast; }
  QCheckBox* enhancementCheck() const { return m_enhancement; }
  QCheckBox* externalCheck() const { return m_external; }
  QCheckBox* spatialCheck() const { return m_spatial; }

private:
  bool refuseUnsupported();

  DecoderSettings m_initial;
  QTabWidget* m_tabs;
  QLineEdit* m_bitstream;
  QCheckBox* m_enhancement;
  QLineEdit* m_enhancementFile;
  QComboBox* m_output;
  QLineEdit* m_folder;
  QLineEdit* m_baseName;
  QCheckBox* m_storeFrames;
  QComboBox* m_category;
  QStackedWidget* m_categoryPages;
  QSpinBox* m_firstFrame;
  QSpinBox* m_lastFrame;
  QRadioButton* m_idctDouble;
  QRadioButton* m_idctFast;
  QButtonGroup* m_level;
  QCheckBox* m_external;
  QCheckBox* m_bigPicture;
  QLineEdit* m_externalFolder;
  QLineEdit* m_bigPictureFile;
  QLineEdit* m_externalBase;
  QCheckBox* m_spatial;
  QLineEdit* m_spatialFile;
  QLineEdit* m_lowerFolder;
  QLineEdit* m_lowerBase;
};

}  // namespace cinetra::gui
