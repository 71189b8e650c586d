#include "x11/selection_rules.h"

#include <algorithm>

namespace vorlix {

target_answer answer_for(const selection_atoms& atoms, uint64_t target, bool has_latin1,
                         bool inside_multiple) {
    // Tested first, so an atom field that is 0 cannot match.
    if (target == 0) return target_answer::refused;
    if (target == atoms.targets) return target_answer::target_list;
    if (target == atoms.timestamp) return target_answer::time_stamp;
    // Refused inside another such request, so requests cannot nest.
    if (target == atoms.multiple) {
        return inside_multiple ? target_answer::refused : target_answer::several;
    }
    if (target == atoms.utf8) return target_answer::utf8_text;
    if (target == atoms.text) {
        return has_latin1 ? target_answer::latin1_text : target_answer::utf8_text;
    }
    if (target == atoms.latin1 && has_latin1) return target_answer::latin1_text;
    return target_answer::refused;
}

std::vector<uint64_t> offered_targets(const selection_atoms& atoms, bool has_latin1) {
    std::vector<uint64_t> offered{atoms.targets, atoms.timestamp, atoms.multiple, atoms.utf8,
                                  atoms.text};
    if (has_latin1) offered.push_back(atoms.latin1);
    return offered;
}

bool server_time_not_before(uint32_t a, uint32_t b) {
    // Unsigned subtraction survives the clock's wrap: a = 5, b = 0xFFFFFFFE gives 7, so a is not
    // before b; swapped, 0xFFFFFFF9 gives false.
    return static_cast<uint32_t>(a - b) < 0x80000000u;
}

bool selection_clear_is_stale(uint32_t clear_time, uint32_t owned_since) {
    return !server_time_not_before(clear_time, owned_since);
}

size_t transfer_room(const paste_transfer& transfer) {
    // The min keeps the unsigned subtraction from wrapping when more than the bound is held.
    return paste_bound_bytes - std::min(transfer.kept.size(), paste_bound_bytes);
}

namespace {

void keep(paste_transfer& transfer, std::string_view bytes) {
    transfer.kept.append(bytes.substr(0, transfer_room(transfer)));
}

transfer_step ask(paste_transfer& transfer, transfer_stage stage, uint64_t target) {
    transfer.stage = stage;
    transfer.asked = target;
    transfer.kept.clear();
    return transfer_step::ask;
}

transfer_step end(paste_transfer& transfer, transfer_step step) {
    transfer.stage = transfer_stage::idle;
    // On done the bytes stay for the caller.
    if (step == transfer_step::give_up) transfer.kept.clear();
    return step;
}

} // namespace

transfer_step transfer_begin(paste_transfer& transfer, const selection_atoms& atoms) {
    return ask(transfer, transfer_stage::asked_utf8, atoms.utf8);
}

transfer_step transfer_answered(paste_transfer& transfer, const selection_atoms& atoms,
                                bool refused, const property_value& value) {
    const bool asking = transfer.stage == transfer_stage::asked_utf8 ||
                        transfer.stage == transfer_stage::asked_latin1;
    if (!asking) return transfer_step::read_more; // not for this transfer: keep waiting
    if (!refused && value.type == atoms.incr) {
        // asked is left as it was, since transfer_part checks each part's type against it.
        transfer.stage = transfer_stage::in_parts;
        transfer.kept.clear();
        return transfer_step::read_more;
    }
    if (!refused && value.type == transfer.asked && value.format == 8) {
        transfer.kept.clear();
        keep(transfer, value.bytes);
        return end(transfer, transfer_step::done);
    }
    if (transfer.stage == transfer_stage::asked_utf8) {
        return ask(transfer, transfer_stage::asked_latin1, atoms.latin1);
    }
    return end(transfer, transfer_step::give_up);
}

transfer_step transfer_part(paste_transfer& transfer, const property_value& value) {
    if (transfer.stage != transfer_stage::in_parts) return transfer_step::read_more;
    // Tested before type and format, so an empty part ends the transfer whatever its type.
    if (value.size == 0) return end(transfer, transfer_step::done);
    if (value.type != transfer.asked || value.format != 8) {
        return end(transfer, transfer_step::give_up);
    }
    // Past the bound bytes are dropped, but reading goes on to the empty part.
    keep(transfer, value.bytes);
    return transfer_step::read_more;
}

bool hand_over_wanted(bool own_clipboard, uint64_t manager_owner) {
    return own_clipboard && manager_owner != 0;
}

std::vector<uint64_t> save_targets(const selection_atoms& atoms, bool has_latin1) {
    std::vector<uint64_t> kept;
    for (uint64_t target : offered_targets(atoms, has_latin1)) {
        const target_answer a = answer_for(atoms, target, has_latin1, false);
        if (a == target_answer::utf8_text || a == target_answer::latin1_text)
            kept.push_back(target);
    }
    return kept;
}

bool hand_over_answered(const selection_atoms& atoms, uint64_t window,
                        const selection_notice& notice) {
    return window != 0 && notice.requestor == window &&
           notice.selection == atoms.clipboard_manager && notice.target == atoms.save_targets;
}

bool hand_over_is_over(int64_t asked_ns, int64_t now_ns) {
    return now_ns - asked_ns >= hand_over_limit_ns;
}

int64_t hand_over_deadline_ns(int64_t asked_ns) {
    return asked_ns + hand_over_limit_ns;
}

} // namespace vorlix
