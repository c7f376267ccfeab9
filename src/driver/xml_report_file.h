#pragma once

#include <memory>
#include <string>

#include "base/environment.h"
#include "base/fatal_error.h"
#include "report/report_sink.h"

namespace proctor {

/// The JUnit document a run also leaves in the file named by
/// XML_OUTPUT_FILE, whatever the console format: written to memory while
/// the run goes on, then put in place whole, so the file never holds half a
/// document.
class XmlReportFile {
 public:
  static constexpr char kVariable[] = "XML_OUTPUT_FILE";

  /// No file asked for.
  static Checked<XmlReportFile> none();

  /// The file `env` asks for, if any. Touches nothing on disk.
  static Checked<XmlReportFile> open(const Environment& env);

  XmlReportFile(XmlReportFile&& other) noexcept;
  XmlReportFile& operator=(XmlReportFile&&) = delete;
  XmlReportFile(const XmlReportFile&) = delete;
  XmlReportFile& operator=(const XmlReportFile&) = delete;
  ~XmlReportFile();

  /// Checks that `save` will be able to put the document in place: a new
  /// file can be created in the file's directory, and the name is not that
  /// of a directory. The check leaves nothing behind. Its error is the one
  /// `save` would have ended with.
  Checked<void> check_writable() const;

  /// The sink that writes the document; null when no file was asked for.
  ReportSink* sink();

  /// Puts the finished document in place.
  Checked<void> save();

 private:
  XmlReportFile();

  FatalError cannot_write(IoError cause) const;

  struct Writer;

  std::string path_;
  int memory_ = -1;
  std::unique_ptr<Writer> writer_;
};

}  // namespace proctor
