// A private office profile as it is after its first start, kept between runs
// so that later offices of the same installation start from a copy of it and
// skip the first-start work: a restart of the office and the registration of
// its bundled extensions, about 0.4 s of every start.
//
// Templates live in KESTRIN_OFFICE_PROFILE_CACHE when that is set (empty
// turns them off), otherwise in $XDG_CACHE_HOME/kestrin or ~/.cache/kestrin,
// a folder only this user may write. Each office still gets a profile of
// its own inside its control's temporary directory; a template is only ever
// copied, and made once, from the profile of an office that ended by itself.
#pragma once

#include <string>
#include <string_view>

namespace kestrin::office {

class ProfileTemplate {
public:
    // The template for the office `program` with profiles prepared with
    // `settings`; unknown when there is no private cache folder or the
    // installation cannot be told apart from another.
    static ProfileTemplate For(const std::string& program, std::string_view settings);

    bool Known() const { return !m_path.empty(); }
    const std::string& Path() const { return m_path; }

    // Copies the template into `profile`, which does not exist yet: folders
    // and regular files only. False when there is no template or the copy
    // fails, and then nothing is left at `profile`.
    bool CopyTo(const std::string& profile) const;

    // Keeps a copy of `profile` as the template unless there is one already.
    // The template appears whole or not at all; failures are ignored (the
    // next office starts from a fresh profile, as without a template).
    void Keep(const std::string& profile) const;

private:
    std::string m_path;
};

}  // namespace kestrin::office
