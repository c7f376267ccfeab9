#pragma once

#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/environment.h"
#include "base/fatal_error.h"
#include "base/output.h"
#include "report/junit_report.h"
#include "terminal/console_output.h"

namespace proctor {

/// The JUnit document a run also leaves in the file named by
/// XML_OUTPUT_FILE, whatever the console format: written to memory while
/// the run goes on, then put in place whole, so the file never holds half a
/// document.
class XmlReportFile {
 public:
  static constexpr char kVariable[] = "XML_OUTPUT_FILE";

  /// No file asked for.
  static Checked<XmlReportFile> none() { return XmlReportFile(); }

  /// The file at `path`, if any, named by the variable `variable` (which
  /// its errors name). Touches nothing on disk.
  static Checked<XmlReportFile> open(std::optional<std::string_view> path,
                                     const char* variable = kVariable);

  XmlReportFile(XmlReportFile&& other) noexcept
      : path_(std::move(other.path_)),
        variable_(other.variable_),
        memory_(std::exchange(other.memory_, -1)),
        writer_(std::move(other.writer_)) {}
  XmlReportFile& operator=(XmlReportFile&&) = delete;
  XmlReportFile(const XmlReportFile&) = delete;
  XmlReportFile& operator=(const XmlReportFile&) = delete;
  ~XmlReportFile() {
    if (memory_ >= 0) (void)close(memory_);
  }

  /// Checks that `save` will be able to put the document in place: a new
  /// file can be created in the file's directory, and the name is not that
  /// of a directory. The check leaves nothing behind. Its error is the one
  /// `save` would have ended with.
  Checked<void> check_writable() const;

  /// The sink that writes the document; null when no file was asked for.
  ReportSink* sink() {
    if (memory_ < 0) return nullptr;
    if (!writer_) writer_ = std::make_unique<Writer>(memory_);
    return &writer_->report;
  }

  /// Puts the finished document in place.
  Checked<void> save() {
    if (memory_ < 0) return {};
    return save_document();
  }

 private:
  XmlReportFile() = default;

  Checked<void> save_document();
  FatalError cannot_write(IoError cause) const;

  // The document's writer, on the heap: only runs that ask for the file
  // pay for it, and the harness may run on a small stack.
  struct Writer {
    explicit Writer(int fd) : output(fd), report(ConsoleOutput(output, std::nullopt)) {}
    Output output;
    JunitReport report;
  };

  std::string path_;
  const char* variable_ = kVariable;
  int memory_ = -1;
  std::unique_ptr<Writer> writer_;
};

}  // namespace proctor
