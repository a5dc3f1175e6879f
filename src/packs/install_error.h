/*
 * Describes a failed install as a kind plus a detail text, made through the named factories and
 * compared by value.
 */
#pragma once
// Why a pack install failed; the description is the text the page shows.
#include <string>

namespace kiv {

class InstallError {
public:
    enum class Kind { Checksum, Move, BadZip, NoPayload };

    // Only checksum and move carry a detail, which description() appends; the other two kinds
    // leave the payload empty.
    static InstallError checksum(std::string detail) { return {Kind::Checksum, std::move(detail)}; }
    static InstallError move(std::string detail) { return {Kind::Move, std::move(detail)}; }
    static InstallError badZip() { return {Kind::BadZip, ""}; }
    static InstallError noPayload() { return {Kind::NoPayload, ""}; }

    Kind kind() const { return kind_; }
    const std::string& payload() const { return payload_; }
    std::string description() const;

    bool operator==(const InstallError&) const = default;

private:
    // Private, so a kind cannot be paired with the wrong sort of payload.
    InstallError(Kind kind, std::string payload) : kind_(kind), payload_(std::move(payload)) {}
    Kind kind_;
    std::string payload_;
};

}  // namespace kiv
