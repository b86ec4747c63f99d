// What every server-drawn chart shares: the pages' tokens written out (the
// charts are also shown where the stylesheet's custom properties do not
// reach, an SVG opened on its own), the width of the viewBox and the
// opening of the markup.
#pragma once

#include <string>
#include <string_view>

namespace website::chart {

constexpr std::string_view kPaper = "#f5efe7";
constexpr std::string_view kBorder = "#8c8c8c";
constexpr std::string_view kBorder2 = "#acacac";
constexpr std::string_view kSurface2 = "#e0e0e0";
constexpr std::string_view kMuted = "#5a5a68";
constexpr std::string_view kMuted2 = "#3d3d4a";
constexpr std::string_view kAccent = "#c8a96e";
constexpr std::string_view kAccentLight = "#e6d6b5";
constexpr std::string_view kFont = "Space Mono, monospace";
constexpr double kWidth = 960;

// A viewBox coordinate to one decimal.
std::string Coord(double v);

// <svg class="chart `cls`" …> as wide as the page lets it be, its <title>
// and the paper behind it.
void SvgOpen(std::string& out, std::string_view cls, double height, std::string_view title);

}  // namespace website::chart
