-- SPDX-License-Identifier: Apache-2.0
-- Wireshark dissector for teskrova capture files (teskrova watch --capture):
-- link type USER0 (DLT 147), one packet per notification, a capture header
-- and the payload as received. docs/capture-format.md describes both.
--
--   tshark -X lua_script:/usr/share/teskrova/wireshark/teskrova.lua -r FILE -V
--   or copy this file into ~/.local/lib/wireshark/plugins/
--
-- The payload is a TLV array: `used` (32 bits), then entries of type (16),
-- len (16), value and zero padding to a multiple of 4; these fields are in
-- the capturing host's byte order (the capture header's flags say which),
-- the values in network order. The dissector reads the payload as
-- libteskrova does and marks with expert info what the library refuses.
-- It never raises an error on any bytes: every read is checked against the
-- packet's length first.

local proto = Proto("teskrova", "teskrova notification")

local HEADER_SIZE = 16
local TEXT_LIMIT = 127 -- characters a 128-byte text field holds
local MAX_TLVS = 65535 -- what the library's iterator can walk

-- TLV types (teskrova.h, TESK_NOTIF_TLV_*).
local T = {
    PROFILE_NAME = 4, PROFILE_ID = 5, PROFILE_TYPE = 6, DESCRIPTION = 7, MAX_PORTS = 8, MIN_PORTS = 9,
    SUPER_PROFILE = 10, STATE = 11, IF_INDEX = 12, CMD_INFO_NAME = 14, CMD = 15, CMD_INFO_NUMBER = 16,
}
-- Lengths by which the profile decoder also takes a header TLV of another type.
local LEN_PROFILE_ID, LEN_PROFILE_NAME, LEN_PROFILE_TYPE = 5, 129, 5

local type_names = {
    [T.PROFILE_NAME] = "profile name", [T.PROFILE_ID] = "profile id", [T.PROFILE_TYPE] = "profile type",
    [T.DESCRIPTION] = "description", [T.MAX_PORTS] = "max ports", [T.MIN_PORTS] = "min ports",
    [T.SUPER_PROFILE] = "super profile", [T.STATE] = "state", [T.IF_INDEX] = "interface index",
    [T.CMD_INFO_NAME] = "command name", [T.CMD] = "command", [T.CMD_INFO_NUMBER] = "command number",
}

local f = {
    -- capture header
    version = ProtoField.uint8("teskrova.version", "Capture header version"),
    header_len = ProtoField.uint8("teskrova.header_len", "Capture header length"),
    flags = ProtoField.uint16("teskrova.flags", "Flags", base.HEX),
    little_endian = ProtoField.bool("teskrova.flags.little_endian", "TLV array fields little-endian", 16,
                                    nil, 0x0001),
    sender_uid = ProtoField.uint32("teskrova.sender_uid", "Sender uid"),
    missed = ProtoField.uint32("teskrova.missed", "Missed before this one"),
    payload_len = ProtoField.uint32("teskrova.payload_len", "Payload length"),
    -- the TLV array
    kind = ProtoField.string("teskrova.kind", "Kind"),
    array = ProtoField.none("teskrova.array", "TLV array"),
    tlv = ProtoField.none("teskrova.tlv", "TLV"),
    used = ProtoField.uint32("teskrova.array.used", "Bytes of entries"),
    count = ProtoField.uint32("teskrova.array.count", "TLVs"),
    tlv_type = ProtoField.uint16("teskrova.tlv.type", "Type", base.DEC, type_names),
    tlv_len = ProtoField.uint16("teskrova.tlv.len", "Length"),
    tlv_value = ProtoField.bytes("teskrova.tlv.value", "Value"),
    tlv_padding = ProtoField.bytes("teskrova.tlv.padding", "Padding"),
    unused = ProtoField.bytes("teskrova.array.unused", "Bytes holding no whole entry"),
    trailing = ProtoField.bytes("teskrova.trailing", "Bytes after the array"),
    -- decoded fields, named as the library's records name them
    profile_id = ProtoField.uint32("teskrova.profile_id", "Profile id"),
    name = ProtoField.string("teskrova.name", "Name"),
    type = ProtoField.uint32("teskrova.type", "Profile type"),
    description = ProtoField.string("teskrova.description", "Description"),
    max_ports = ProtoField.int32("teskrova.max_ports", "Max ports"),
    min_ports = ProtoField.int32("teskrova.min_ports", "Min ports"),
    super_profile = ProtoField.uint32("teskrova.super_profile", "Super profile"),
    state = ProtoField.uint8("teskrova.state", "State"),
    if_index = ProtoField.uint32("teskrova.if_index", "Interface index", base.HEX),
    interface = ProtoField.string("teskrova.interface", "Interface"),
    cmd = ProtoField.string("teskrova.cmd", "Command"),
    number = ProtoField.uint32("teskrova.number", "Number"),
}
proto.fields = {}
for _, field in pairs(f) do
    table.insert(proto.fields, field)
end

local e = {
    refused = ProtoExpert.new("teskrova.refused", "The library refuses this notification",
                              expert.group.MALFORMED, expert.severity.ERROR),
    capture = ProtoExpert.new("teskrova.capture_header", "Capture header refused",
                              expert.group.MALFORMED, expert.severity.ERROR),
    unknown = ProtoExpert.new("teskrova.unknown_kind", "Neither a profile nor a command notification, nor a notice",
                              expert.group.PROTOCOL, expert.severity.WARN),
    by_length = ProtoExpert.new("teskrova.by_length", "Header TLV of another type, taken by its length",
                                expert.group.PROTOCOL, expert.severity.NOTE),
    missed = ProtoExpert.new("teskrova.missed_notifications", "Notifications missed before this one",
                             expert.group.SEQUENCE, expert.severity.WARN),
    cut = ProtoExpert.new("teskrova.text_cut", "Text cut as the library cuts it",
                          expert.group.PROTOCOL, expert.severity.NOTE),
    unused = ProtoExpert.new("teskrova.unused", "Bytes the TLV array library does not read",
                             expert.group.PROTOCOL, expert.severity.NOTE),
    fault = ProtoExpert.new("teskrova.dissector_fault", "Dissector fault",
                            expert.group.DEBUG, expert.severity.ERROR),
}
proto.experts = {}
for _, ex in pairs(e) do
    table.insert(proto.experts, ex)
end

-- ---- byte helpers ---------------------------------------------------------------

-- A range of `len` bytes at `off`, or nil when the packet does not hold it.
local function range(tvb, off, len)
    if off < 0 or len < 0 or off + len > tvb:len() then
        return nil
    end
    if len == 0 then
        -- An empty range at the end of the packet is not allowed.
        if off >= tvb:len() then
            return nil
        end
        return tvb(off, 0)
    end
    return tvb(off, len)
end

local function u16(r, le)
    return le and r:le_uint() or r:uint()
end

local function u32(r, le)
    return le and r:le_uint() or r:uint()
end

-- A text as the library's bounded copy makes it: at most 127 bytes of the
-- value, up to its first NUL; whether it was cut; shown with every byte
-- that is not printable ASCII escaped.
local function text(r)
    if r == nil then
        return "", false
    end
    local raw = r:raw()
    local nul = raw:find("\0", 1, true)
    local s = nul and raw:sub(1, nul - 1) or raw
    local cut = false
    if #s > TEXT_LIMIT then
        s = s:sub(1, TEXT_LIMIT)
        cut = true
    end
    s = s:gsub("[^\32-\126]", function(c)
        return string.format("\\x%02x", c:byte())
    end)
    return s, cut
end

local function interface_name(idx)
    return string.format("eth%d/%d", math.floor(idx / 65536), idx % 65536)
end

-- ---- the TLV array --------------------------------------------------------------

-- The entries as the TLV array library walks them: whole entries within
-- `used` bytes, stopping at the first that does not fit. Each is
-- {type, len, off (of its header), value (range or nil), pad}.
local function walk(tvb, base, used, le)
    local entries = {}
    local off = 0
    while off + 4 <= used do
        local h = range(tvb, base + 4 + off, 4)
        if h == nil then
            break
        end
        local len = u16(h(2, 2), le)
        local padded = len + (4 - len % 4) % 4
        local next_off = off + 4 + padded
        if next_off > used then
            break
        end
        table.insert(entries, {
            type = u16(h(0, 2), le), len = len, off = base + 4 + off,
            value = range(tvb, base + 8 + off, len), pad = padded - len,
        })
        off = next_off
    end
    return entries, off
end

local function add_entry(tree, tvb, t, le)
    local whole = range(tvb, t.off, 4 + t.len + t.pad) or range(tvb, t.off, 4)
    local label = string.format("TLV %d (%s), %d bytes", t.type, type_names[t.type] or "other", t.len)
    local sub = tree:add(f.tlv, whole)
    sub:set_text(label)
    if le then
        sub:add_le(f.tlv_type, tvb(t.off, 2))
        sub:add_le(f.tlv_len, tvb(t.off + 2, 2))
    else
        sub:add(f.tlv_type, tvb(t.off, 2))
        sub:add(f.tlv_len, tvb(t.off + 2, 2))
    end
    if t.value ~= nil and t.len > 0 then
        sub:add(f.tlv_value, t.value)
    end
    if t.pad > 0 then
        local p = range(tvb, t.off + 4 + t.len, t.pad)
        if p ~= nil then
            sub:add(f.tlv_padding, p)
        end
    end
    return sub
end

local function value_range(t, tvb)
    return t.value or tvb(t.off, 4)
end

local function add_text(sub, field, t, tvb)
    local s, cut = text(t.value)
    local item = sub:add(field, value_range(t, tvb), s)
    if cut then
        item:add_proto_expert_info(e.cut, "Text of more than 127 characters: the library keeps the first 127")
    end
    return s
end

-- A 32-bit value (network order) of a TLV holding at least 4 bytes.
local function be32(t)
    return t.value(0, 4):uint()
end

-- ---- kinds ------------------------------------------------------------------------

-- The header of a profile notification as tesk_iter_get_profile_info()
-- takes it: each TLV by its type, or of another type by its length, each
-- value holding its number.
local function profile_header_ok(entries)
    if #entries < 3 then
        return false
    end
    local a, b, c = entries[1], entries[2], entries[3]
    return (a.type == T.PROFILE_ID or a.len == LEN_PROFILE_ID) and a.len >= 4
        and (b.type == T.PROFILE_NAME or b.len == LEN_PROFILE_NAME)
        and (c.type == T.PROFILE_TYPE or c.len == LEN_PROFILE_TYPE) and c.len >= 4
end

-- As tesk_iter_get_cmd_info() takes it: by type only.
local function command_header_ok(entries)
    return #entries >= 3 and entries[1].type == T.CMD_INFO_NAME and entries[2].type == T.CMD
        and entries[3].type == T.CMD_INFO_NUMBER and entries[3].len >= 4
end

-- Widths the attribute values must have (tesk_decode_profile_notification).
local attr_width = {
    [T.MAX_PORTS] = 4, [T.MIN_PORTS] = 4, [T.SUPER_PROFILE] = 4, [T.IF_INDEX] = 4, [T.STATE] = 1,
}

local function refuse(item, why)
    item:add_proto_expert_info(e.refused, "The library refuses this notification (TESK_ERR_BAD_MESSAGE): " .. why)
end

local function dissect_profile(root, tvb, entries, subs, pinfo)
    local head = { T.PROFILE_ID, T.PROFILE_NAME, T.PROFILE_TYPE }
    for i = 1, 3 do
        if entries[i].type ~= head[i] then
            subs[i]:add_proto_expert_info(e.by_length, string.format(
                "TLV %d of type %d is taken as the %s by its length %d", i, entries[i].type,
                type_names[head[i]], entries[i].len))
        end
    end
    local id = be32(entries[1])
    subs[1]:add(f.profile_id, entries[1].value(0, 4))
    local name = add_text(subs[2], f.name, entries[2], tvb)
    subs[3]:add(f.type, entries[3].value(0, 4))
    local refused = nil
    for i = 4, #entries do
        local t, sub = entries[i], subs[i]
        local width = attr_width[t.type]
        if width ~= nil and t.len < width then
            refused = refused or string.format("TLV %d (%s) holds %d bytes, fewer than the %d it needs",
                                               i, type_names[t.type], t.len, width)
            refuse(sub, string.format("%s value of %d bytes, fewer than %d", type_names[t.type], t.len, width))
        elseif t.type == T.DESCRIPTION then
            add_text(sub, f.description, t, tvb)
        elseif t.type == T.MAX_PORTS then
            sub:add(f.max_ports, t.value(0, 4))
        elseif t.type == T.MIN_PORTS then
            sub:add(f.min_ports, t.value(0, 4))
        elseif t.type == T.SUPER_PROFILE then
            sub:add(f.super_profile, t.value(0, 4))
        elseif t.type == T.STATE then
            sub:add(f.state, t.value(0, 1))
        elseif t.type == T.IF_INDEX then
            local idx = be32(t)
            sub:add(f.if_index, t.value(0, 4))
            sub:add(f.interface, t.value(0, 4), interface_name(idx))
            sub:append_text(": " .. interface_name(idx))
        end
    end
    pinfo.cols.info:set(string.format("profile %u %s", id, name))
    return refused
end

local function dissect_command(tvb, entries, subs, pinfo)
    local name = add_text(subs[1], f.name, entries[1], tvb)
    local cmd = add_text(subs[2], f.cmd, entries[2], tvb)
    subs[3]:add(f.number, entries[3].value(0, 4))
    pinfo.cols.info:set(string.format("command %s %s number %u", name, cmd, be32(entries[3])))
end

-- An update/delete notice: every type-5 TLV sets the profile id, every
-- type-15 TLV the command, in order; a type-5 value under 4 bytes is refused.
local function dissect_notice(root, tvb, entries, subs, pinfo)
    local id, cmd, refused = nil, nil, nil
    for i, t in ipairs(entries) do
        if t.type == T.PROFILE_ID then
            if t.len < 4 then
                refused = refused or string.format("TLV %d (profile id) holds %d bytes, fewer than 4", i, t.len)
                refuse(subs[i], string.format("profile id value of %d bytes, fewer than 4", t.len))
                break -- the library stops here
            end
            id = be32(t)
            subs[i]:add(f.profile_id, t.value(0, 4))
        elseif t.type == T.CMD then
            cmd = add_text(subs[i], f.cmd, t, tvb)
        end
    end
    if refused ~= nil then
        -- tesk_get_notif_kind() gives no kind to a notice its decoder refuses.
        return refused, false
    end
    if id == nil and cmd == nil then
        return nil, false
    end
    pinfo.cols.info:set(string.format("update/delete profile %s %s", id and tostring(id) or "-", cmd or "-"))
    return refused, true
end

local function dissect_payload(tvb, base, root, pinfo, le)
    local size = tvb:len() - base
    local array = root:add(f.array, range(tvb, base, size) or tvb(0, 0))
    if size < 4 then
        root:add(f.kind, tvb(0, 0), "unknown")
        refuse(array, string.format("a payload of %d bytes is shorter than the 4 of a TLV array", size))
        pinfo.cols.info:set("unknown: payload too short")
        return
    end
    local used_r = tvb(base, 4)
    local used = u32(used_r, le)
    if le then
        array:add_le(f.used, used_r)
    else
        array:add(f.used, used_r)
    end
    local refused = nil
    if used + 4 > size then
        refused = string.format("a TLV array of %d bytes does not fit the payload of %d bytes", used + 4, size)
    end
    local entries, walked = walk(tvb, base, math.min(used, size - 4), le)
    array:add(f.count, used_r, #entries)
    local subs = {}
    for i, t in ipairs(entries) do
        subs[i] = add_entry(array, tvb, t, le)
    end
    local rest_in_array = math.min(used, size - 4) - walked
    if rest_in_array > 0 then
        array:add(f.unused, tvb(base + 4 + walked, rest_in_array)):add_proto_expert_info(e.unused,
            string.format("%d bytes within the array's length hold no whole entry: the array ends before them",
                          rest_in_array))
    end
    if used + 4 < size then
        array:add(f.trailing, tvb(base + 4 + used, size - 4 - used)):add_proto_expert_info(e.unused,
            string.format("%d bytes after the array's end", size - 4 - used))
    end
    if refused == nil and #entries > MAX_TLVS then
        refused = string.format("%d TLVs are more than the %d an iterator walks", #entries, MAX_TLVS)
    end
    if refused ~= nil then
        root:add(f.kind, tvb(0, 0), "unknown")
        refuse(array, refused)
        pinfo.cols.info:set("unknown: " .. refused)
        return
    end

    local kind
    if profile_header_ok(entries) then
        kind = "profile"
        refused = dissect_profile(root, tvb, entries, subs, pinfo)
    elseif command_header_ok(entries) then
        kind = "command"
        dissect_command(tvb, entries, subs, pinfo)
    else
        local named
        refused, named = dissect_notice(root, tvb, entries, subs, pinfo)
        kind = named and "update_delete" or "unknown"
    end
    local kind_item = root:add(f.kind, tvb(0, 0), kind)
    if refused ~= nil then
        refuse(kind_item, refused)
        pinfo.cols.info:set(string.format("%s, refused: %s", kind, refused))
    elseif kind == "unknown" then
        kind_item:add_proto_expert_info(e.unknown, string.format(
            "%d TLVs: no profile or command header, no profile id or command TLV", #entries))
        pinfo.cols.info:set(string.format("unknown: %d TLVs", #entries))
    end
end

-- ---- the capture header -------------------------------------------------------

local function dissect(tvb, pinfo, tree)
    pinfo.cols.protocol:set("TESKROVA")
    pinfo.cols.info:set("capture header refused")
    local root = tree:add(proto, tvb(), "teskrova notification")
    local size = tvb:len()
    if size < 2 then
        root:add_proto_expert_info(e.capture, string.format("%d bytes: no capture header", size))
        return
    end
    local version = tvb(0, 1):uint()
    root:add(f.version, tvb(0, 1))
    if version ~= 1 then
        root:add_proto_expert_info(e.capture, string.format("capture header version %d, not 1", version))
        return
    end
    local hlen = tvb(1, 1):uint()
    root:add(f.header_len, tvb(1, 1))
    if hlen < HEADER_SIZE or hlen > size then
        root:add_proto_expert_info(e.capture, string.format(
            "capture header length %d does not fit the packet of %d bytes (at least %d)", hlen, size, HEADER_SIZE))
        return
    end
    local flags = root:add(f.flags, tvb(2, 2))
    flags:add(f.little_endian, tvb(2, 2))
    root:add(f.sender_uid, tvb(4, 4))
    local missed = tvb(8, 4):uint()
    local missed_item = root:add(f.missed, tvb(8, 4))
    if missed > 0 then
        missed_item:add_proto_expert_info(e.missed, string.format("%d notifications missed before this one", missed))
    end
    local plen_item = root:add(f.payload_len, tvb(12, 4))
    if tvb(12, 4):uint() ~= size - hlen then
        plen_item:add_proto_expert_info(e.capture, string.format("the packet holds %d payload bytes", size - hlen))
    end
    dissect_payload(tvb, hlen, root, pinfo, tvb(2, 2):uint() % 2 == 1)
end

function proto.dissector(tvb, pinfo, tree)
    -- Whatever the bytes, no Lua error reaches Wireshark: a fault of the
    -- dissector itself is shown as expert info.
    local ok, err = pcall(dissect, tvb, pinfo, tree)
    if not ok then
        tree:add_proto_expert_info(e.fault, "teskrova dissector fault: " .. tostring(err))
    end
    return tvb:len()
end

DissectorTable.get("wtap_encap"):add(wtap_encaps.USER0, proto)
