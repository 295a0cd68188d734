#pragma once
/// \file
/// MPEG-1 audio transcoding for the watermark engines: reading the first
/// frame header of a stream, decoding a stream to 16-bit raw PCM and encoding
/// raw PCM back into layer I, II or III. The three exported operations keep
/// plain C signatures so that outside callers can reach them by name.

#include <cstdint>
#include <cstdio>
#include <string>

/// The three operations are exported by name from the audio engine's shared
/// library as well, whose other symbols are hidden by default.
#define SONIDRA_MPEG_API __attribute__((visibility("default")))

extern "C" {

/// Header facts of the first frame of an MPEG audio stream, one integer per
/// field, in stream order.
struct StreamHeader {
  int32_t version;            ///< ID bit: 1 MPEG-1, 0 MPEG-2 (low sampling rates)
  int32_t layer;              ///< 4 minus the two-bit layer code: 1, 2, 3 (4 = reserved code)
  int32_t errorProtection;    ///< 1 when a CRC follows the header (inverse of the protection bit)
  int32_t bitrateIndex;       ///< 0 free format, 1..14, 15 reserved
  int32_t samplingFrequency;  ///< 0 44.1 kHz, 1 48 kHz, 2 32 kHz, 3 reserved (MPEG-1)
  int32_t padding;            ///< padding bit of the first frame
  int32_t extension;          ///< private bit
  int32_t mode;               ///< 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
  int32_t modeExtension;      ///< joint-stereo bound (layers I, II) or stereo tools (layer III)
  int32_t copyright;          ///< copyright bit
  int32_t original;           ///< 1 original, 0 copy
  int32_t emphasis;           ///< 0 none, 1 50/15 us, 2 reserved, 3 CCITT J.17
};

/// What the decoder is asked to do. Paths are zero-terminated, at most 80 characters.
struct DecoderRequest {
  char inputPath[81];   ///< MPEG audio stream to decode
  char outputPath[81];  ///< raw PCM file to create (16-bit signed, little-endian, interleaved)
  int32_t writeAiff;    ///< must be 0: the output is headerless PCM
  int32_t subbandLimit; ///< must be 0: every subband is decoded
};

/// Reads the header of the first frame of the stream at \p path: skips a
/// leading ID3v2 tag, searches the 12-bit sync word 0xFFF and fills \p header.
/// \return 0; -6 when the file cannot be opened; -4 when no sync word exists;
///         -9 when memory is short; -1 on a null argument.
SONIDRA_MPEG_API int decoded_info(const char* path, StreamHeader* header);

/// Decodes every frame of the request's input into 16-bit signed PCM with
/// the channels interleaved and writes it to the output path. Layer III
/// frames whose main data lies before the first frame (a stream cut in the
/// middle) are discarded. A stream without any frame gives an empty output.
/// \return 0; -6 when the input cannot be opened or the output cannot be
///         created (or both name the same file); -9 when memory is short;
///         -1 when the decoder fails, an option flag is set or writing fails.
SONIDRA_MPEG_API int readmpeg(const DecoderRequest* request);

/// Encodes the raw 16-bit PCM file \p rawPath (channels interleaved, one
/// channel for mode 3 and two otherwise, at the header's sampling frequency)
/// into \p mpegPath with the header's layer, mode, bit rate, sampling
/// frequency, emphasis, protection, copyright, original and private bits.
/// Layer I uses the built-in encoder, layer II libtwolame (psychoacoustic
/// model \p psychoModel), layer III libmp3lame, which has its own model;
/// layer III refuses model 1 and joint stereo.
/// \param reserved  the engines pass -1; the value is not used.
/// \return 0; -6 when the raw input cannot be opened or the output cannot be
///         created; -9 when memory is short; -1 for a refused or unsupported
///         header, a codec failure or a failed write.
SONIDRA_MPEG_API int writempeg(const StreamHeader* header, int psychoModel, int reserved, const char* rawPath,
                               const char* mpegPath);

}  // extern "C"

namespace sonidra::mpeg {

/// The implementations behind the three exported functions (same codes).
int decodedInfo(const char* path, StreamHeader* header);
int readMpeg(const DecoderRequest* request);
int writeMpeg(const StreamHeader* header, int psychoModel, int reserved, const char* rawPath,
              const char* mpegPath);

/// Number of PCM channels a stream of this header decodes to (1 or 2).
int headerChannels(const StreamHeader& header);

/// Sampling rate in Hz of an MPEG-1 header, 0 for the reserved code.
int samplingRateHz(const StreamHeader& header);

/// Bit rate in kbit/s of an MPEG-1 header, 0 for free format or reserved codes.
int bitrateKbps(const StreamHeader& header);

/// Whether the header describes a stream this module can decode and encode
/// again with the same parameters: MPEG-1, layer I-III, a listed bit rate
/// (not free format, not the reserved index), a listed sampling frequency.
/// \return 0 or -4 (format not supported).
int checkStreamHeader(const StreamHeader& header);

/// Facts gathered while decoding.
struct DecodeReport {
  int channels = 0;          ///< channels of the PCM written (0 when no frame was found)
  int rate = 0;              ///< sampling rate of the PCM written
  long framesDecoded = 0;    ///< frames whose samples were written
  long framesDiscarded = 0;  ///< layer III frames dropped for missing main data
  long samplesClipped = 0;   ///< output samples the decoder had to clip
  int64_t samplesWritten = 0;  ///< 16-bit samples over all channels
};

/// readmpeg with a report of what was decoded. Same codes as readmpeg.
int decodeToPcm(const std::string& inputPath, const std::string& outputPath, DecodeReport* report);

/// Where codec diagnostics go; nullptr (the default) silences them.
void setDiagnosticStream(std::FILE* stream);

}  // namespace sonidra::mpeg
