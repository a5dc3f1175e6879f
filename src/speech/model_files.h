#pragma once
// Finding the model files the offline engines read.
#include <string>
#include <vector>

namespace kiv::speech {

// A model file of `folder`: the first preferred name that exists; else the alphabetically first
// ".onnx" whose lower-cased name contains a `match` text (any, when `match` is empty) and no
// `exclude` text; else the first preferred name (or "model.int8.onnx"), existing or not, so the
// engine reports what is missing.
std::string pickOnnx(const std::string& folder, const std::vector<std::string>& prefer,
                     const std::vector<std::string>& match, const std::vector<std::string>& exclude);

// The folder of Piper voice models: the page's folder when something exists there, else the
// models that come with the application, else "".
std::string resolveModelsDir(const std::string& pageFolder);

// Formats with three decimals and a dot, whatever the locale ("%.3f" in C would follow it).
std::string threeDecimals(double value);

}  // namespace kiv::speech
