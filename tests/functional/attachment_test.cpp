// A 20 MB attachment saved and read back through the command channel from
// the real program's page. Checks correctness only; the host's peak memory
// is printed for information (bench/attachment_bench measures it).

#include "program_fixture.hpp"

class Attachments : public Program {
protected:
    // Starts the program with the page script written to main.js and answers what the script returned.
    Json page_result() {
        // The returned pid can be dropped because start() also records it in pids, from which
        // TearDown kills the program.
        start();
        const fs::path result = hooks() / "main.result.json";
        // ASSERT_TRUE cannot be used in a function that returns a value, so a timeout (about 60
        // seconds) is recorded here and the caller gets a null Json to stop on.
        EXPECT_TRUE(eventually([&] { return fs::exists(result); }));
        return fs::exists(result) ? Json::parse(read_file(result)) : Json();
    }
};

TEST_F(Attachments, TwentyMegabyteAttachmentRoundTripsFromThePage) {
    // The order of calls matters, since they share one array. Flipping the lowest bit of the last
    // byte gives content of equal size that differs at the very end; flipping it again restores
    // the original for the later comparison. push(0) makes 20971521 bytes, one over the limit, and
    // pop() undoes it. The refused saves use other IDs, so photo-1 keeps the first content until
    // it is read back.
    std::ofstream(hooks() / "main.js") << R"JS(
        const h = window.__QUILLORA_HOST__;
        const n = 20 * 1024 * 1024;
        const bytes = new Array(n);
        for (let i = 0; i < n; i++) bytes[i] = (i * 31 + (i >> 13)) & 255;
        const ref = { ownerId: 'local', taskId: 'task-1', id: 'photo-1' };
        const r = {};
        const t = async (name, cmd, args) => {
          try { r[name] = { ok: await h.invoke(cmd, args) }; } catch (e) { r[name] = { err: e }; }
        };
        await t('save', 'save_attachment', { ...ref, mimeType: 'image/png', bytes });
        await t('again', 'save_attachment', { ...ref, mimeType: 'image/png', bytes });
        bytes[n - 1] ^= 1;
        await t('different', 'save_attachment', { ...ref, mimeType: 'image/png', bytes });
        bytes[n - 1] ^= 1;
        bytes.push(0);
        await t('oversize', 'save_attachment', { ...ref, id: 'photo-2', mimeType: 'image/png', bytes });
        bytes.pop();
        await t('badByte', 'save_attachment', { ...ref, id: 'photo-3', mimeType: 'image/png', bytes: [1, 2, 256] });
        await t('noBytes', 'save_attachment', { ...ref, id: 'photo-3', mimeType: 'image/png' });
        await t('noOwner', 'save_attachment', { taskId: 'task-1', id: 'photo-3', bytes: 'x' });
        try {
          const got = await h.invoke('read_attachment', ref);
          let mismatch = -1;
          for (let i = 0; i < n && mismatch < 0; i++) if (got.bytes[i] !== bytes[i]) mismatch = i;
          r.read = { mimeType: got.mimeType, length: got.bytes.length, mismatch, keys: Object.keys(got).sort() };
        } catch (e) { r.read = { err: e }; }
        await t('missing', 'read_attachment', { ...ref, id: 'photo-9' });
        return r;
    )JS";
    const pid_t pid = start();
    const fs::path result = hooks() / "main.result.json";
    ASSERT_TRUE(eventually([&] { return fs::exists(result); }));
    // Must run while the process still exists, as the figure comes from /proc. It covers the host
    // process alone, not the processes started below it.
    std::printf("host peak resident memory after a 20 MB save and read: %ld KiB\n", peak_memory_kib(pid));
    const Json r = Json::parse(read_file(result));
    const Json descriptor = {{"id", "photo-1"}, {"mimeType", "image/png"}, {"size", 20971520}};
    EXPECT_EQ(r["save"], (Json{{"ok", descriptor}})) << r.dump().substr(0, 2000);
    // Saving identical content under an existing ID succeeds and answers the same descriptor, so a
    // repeated save is harmless.
    EXPECT_EQ(r["again"], (Json{{"ok", descriptor}}));
    // Size and type match the stored attachment here, so this refusal depends on the content being
    // compared up to its last byte.
    EXPECT_EQ(r["different"]["err"], "Attachment ID already exists with different content.");
    EXPECT_EQ(r["oversize"]["err"], "Attachment type or size is unsupported (maximum 20 MB).");
    // 256 is the first value above the u8 range of 0 to 255; the valid 1 and 2 before it do not
    // save the call.
    EXPECT_EQ(r["badByte"]["err"],
              "invalid args `bytes` for command `save_attachment`: invalid value: integer `256`, expected u8");
    EXPECT_EQ(r["noBytes"]["err"],
              "invalid args `bytes` for command `save_attachment`: command save_attachment missing required key bytes");
    // The first key in the command's order is reported, whatever follows.
    EXPECT_EQ(r["noOwner"]["err"],
              "invalid args `ownerId` for command `save_attachment`: command save_attachment missing required key ownerId");
    // mismatch holds the first differing index, or -1 if there is none. Its loop stops at n, so
    // surplus bytes would show up in length instead.
    EXPECT_EQ(r["read"], (Json{{"mimeType", "image/png"}, {"length", 20971520}, {"mismatch", -1},
                               {"keys", {"bytes", "mimeType"}}}));
    EXPECT_EQ(r["missing"]["err"], "Attachment is unavailable on this computer.");
    // The file on disk is the content plus its one-line header.
    std::uintmax_t total = 0;
    // The walk is recursive so that the test need not know which folders lie above attachments-v1;
    // files count when that is their immediate parent.
    for (auto& e : fs::recursive_directory_iterator(root / "data"))
        if (e.is_regular_file() && e.path().parent_path().filename() == "attachments-v1") total += e.file_size();
    EXPECT_GT(total, 20971520u);
    // The 2048 bytes leave room for the header but not for a second copy: had the repeated or the
    // oversize save left its own file, the total would be near 41943040.
    EXPECT_LT(total, 20971520u + 2048u);
}

// Large bytes go in pieces, one request each. The page's fetch is wrapped to
// misuse them: every cut-off call is refused as a body that broke off is,
// leaves no file behind, and a piece for a call that is unknown or already
// answered is refused by the channel itself.
TEST_F(Attachments, PiecesCutOffOrMisusedLeaveNoFile) {
    // Pieces hold 2 MiB, so 9 MiB makes four full ones and a last one of 1 MiB, numbered from
    // seq=0; the fourth is therefore seq=3. The wrapper notes each address before misuse changes
    // it, whereas sendRaw calls the real fetch and goes unnoted. r.pieces is taken before the
    // whole save, whose pieces would otherwise be counted too.
    std::ofstream(hooks() / "main.js") << R"JS(
        const h = window.__QUILLORA_HOST__;
        const n = 9 * 1024 * 1024;  // five pieces
        const bytes = new Uint8Array(n);
        for (let i = 0; i < n; i++) bytes[i] = (i * 7 + (i >> 11)) & 255;
        const ref = { ownerId: 'local', taskId: 'task-1' };
        const real = window.fetch.bind(window);
        const seen = [];
        let misuse = null;
        window.fetch = (url, init) => {
          seen.push(String(url));
          return misuse ? misuse(String(url), init) : real(url, init);
        };
        const r = {};
        const t = async (name, cmd, args) => {
          try { r[name] = { ok: await h.invoke(cmd, args) }; } catch (e) { r[name] = { err: String(e) }; }
        };
        const sendRaw = async (url) => {
          try { await real(url, { method: 'POST', body: new Uint8Array(16) }); return 'answered'; }
          catch { return 'refused'; }
        };
        // The fourth piece is sent as the fifth.
        misuse = (url, init) => real(url.replace('&seq=3', '&seq=4'), init);
        await t('outOfOrder', 'save_attachment', { ...ref, id: 'a-1', mimeType: 'image/png', bytes });
        // The last piece one byte short of the announced size.
        misuse = (url, init) => real(url, url.includes('&last=1') ? { ...init, body: init.body.slice(1) } : init);
        await t('short', 'save_attachment', { ...ref, id: 'a-2', mimeType: 'image/png', bytes });
        misuse = null;
        r.pieces = seen.filter((u) => u.includes('piece=')).length;
        const base = seen[0].split('?')[0];
        const answeredId = /piece=(\d+)/.exec(seen[0])[1];
        r.unknown = await sendRaw(base + '?piece=999&seq=1');
        r.finished = await sendRaw(base + '?piece=' + answeredId + '&seq=5');
        r.noSeq = await sendRaw(base + '?length=16&piece=1000');
        await t('whole', 'save_attachment', { ...ref, id: 'a-4', mimeType: 'image/png', bytes });
        try {
          const got = await h.invoke('read_attachment', { ...ref, id: 'a-4' });
          let mismatch = -1;
          for (let i = 0; i < n && mismatch < 0; i++) if (got.bytes[i] !== bytes[i]) mismatch = i;
          r.read = { length: got.bytes.length, mismatch };
        } catch (e) { r.read = { err: String(e) }; }
        return r;
    )JS";
    const Json r = page_result();
    // Stops after a timeout, since all checks below look up keys in the result.
    ASSERT_FALSE(r.is_null());
    const char* broken = "Changes could not be flushed; previous data was preserved.";
    EXPECT_EQ(r["outOfOrder"], (Json{{"err", broken}})) << r.dump();
    // Dropping one byte leaves 9437183 of the announced 9437184, so the call fails although its
    // final piece arrived marked as last.
    EXPECT_EQ(r["short"], (Json{{"err", broken}}));
    // sendRaw says 'answered' for any HTTP response, even an error status; 'refused' means that
    // fetch itself rejected.
    EXPECT_EQ(r["unknown"], "refused");
    // The ID is taken from the first address seen, so it belongs to the out-of-order call, which
    // has already been answered with an error.
    EXPECT_EQ(r["finished"], "refused");
    EXPECT_EQ(r["noSeq"], "refused");
    // Runs after all the misuse, and so also shows that the refused calls did not block later
    // saves.
    EXPECT_EQ(r["whole"], (Json{{"ok", {{"id", "a-4"}, {"mimeType", "image/png"}, {"size", 9 * 1024 * 1024}}}}));
    EXPECT_EQ(r["read"], (Json{{"length", 9 * 1024 * 1024}, {"mismatch", -1}}));
    // The out-of-order call stopped at its fourth piece, the short one sent all five.
    EXPECT_EQ(r["pieces"], 4 + 5);
    // Only the whole save's file exists: nothing of the refused ones, no staging file.
    std::vector<std::string> files;
    // Matches "attachments" anywhere in the path, which is wider than the first test's folder
    // check and also catches leftovers in a neighbouring folder of similar name.
    for (auto& e : fs::recursive_directory_iterator(root / "data"))
        if (e.is_regular_file() && e.path().string().find("attachments") != std::string::npos)
            files.push_back(e.path().filename().string());
    ASSERT_EQ(files.size(), 1u) << Json(files).dump();
}

// Large answer bytes come back in pieces, one request each. Taken by hand: a
// piece asked for at another offset, under another command or for an unknown
// answer is refused; the stored file replaced between two pieces leaves the
// rest of the answer as the version checked at first; a finished answer
// gives no more; and a read through the host object gathers the pieces.
TEST_F(Attachments, AnswerPiecesComeInOrderFromTheVersionFirstChecked) {
    // The first response is a JSON line, a newline (byte 10) and the first piece; head.more gives
    // the answer's ID and total length. The replacement inverts every byte, so even one byte taken
    // from the new version would show as a mismatch. The loop stops on an empty part, which would
    // otherwise repeat the same offset forever.
    std::ofstream(hooks() / "main.js") << R"JS(
        const h = window.__QUILLORA_HOST__;
        const n = 9 * 1024 * 1024, piece = 2 * 1024 * 1024;
        const bytes = new Uint8Array(n);
        for (let i = 0; i < n; i++) bytes[i] = (i * 13 + (i >> 9)) & 255;
        const ref = { ownerId: 'local', taskId: 'task-1', id: 'a-1' };
        const real = window.fetch.bind(window);
        const seen = [];
        window.fetch = (url, init) => (seen.push(String(url)), real(url, init));
        const r = {};
        const t = async (name, cmd, args) => {
          try { r[name] = { ok: await h.invoke(cmd, args) }; } catch (e) { r[name] = { err: String(e) }; }
        };
        const mismatch = (got, want) => {
          if (got.length !== want.length) return 'length ' + got.length;
          for (let i = 0; i < want.length; i++) if (got[i] !== want[i]) return i;
          return -1;
        };
        await t('save', 'save_attachment', { ...ref, mimeType: 'image/png', bytes });
        const base = seen[0].split('?')[0].replace('save_attachment', 'read_attachment');
        const first = new Uint8Array(await (await real(base, {
          method: 'POST', body: JSON.stringify(ref) + '\n' })).arrayBuffer());
        const line = first.indexOf(10);
        const head = JSON.parse(new TextDecoder().decode(first.subarray(0, line)));
        const id = head.more.id;
        r.head = { ok: head.ok, more: head.more.length, first: first.length - line - 1 };
        const ask = async (url) => {
          try { return (await (await real(url, { method: 'POST' })).arrayBuffer()).byteLength; }
          catch { return 'refused'; }
        };
        r.misused = {
          offset: await ask(base + '?answer=' + id + '&offset=' + (piece + 1)),
          noOffset: await ask(base + '?answer=' + id),
          command: await ask(base.replace('read_attachment', 'list_attachments') + '?answer=' + id + '&offset=' + piece),
          unknown: await ask(base + '?answer=' + (id + 100) + '&offset=' + piece),
        };
        const other = bytes.map((b) => b ^ 0xff);
        await t('removed', 'remove_attachment', ref);
        await t('replaced', 'save_attachment', { ...ref, mimeType: 'image/png', bytes: other });
        const got = new Uint8Array(n);
        got.set(first.subarray(line + 1), 0);
        let at = first.length - line - 1;
        r.sizes = [];
        while (at < n) {
          const part = new Uint8Array(await (await real(base + '?answer=' + id + '&offset=' + at, {
            method: 'POST' })).arrayBuffer());
          r.sizes.push(part.length);
          if (part.length === 0) break;
          got.set(part, at);
          at += part.length;
        }
        r.rest = mismatch(got, bytes);
        r.finished = await ask(base + '?answer=' + id + '&offset=' + n);
        seen.length = 0;
        const again = await h.invoke('read_attachment', ref);
        r.again = { mismatch: mismatch(again.bytes, other), pieces: seen.filter((u) => u.includes('answer=')).length };
        return r;
    )JS";
    const Json r = page_result();
    ASSERT_FALSE(r.is_null());
    const int mb2 = 2 * 1024 * 1024;
    EXPECT_EQ(r["head"], (Json{{"ok", {{"mimeType", "image/png"}}}, {"more", 9 * 1024 * 1024}, {"first", mb2}}))
        << r.dump();
    // These are asked before the remaining pieces are fetched, so the complete read below also
    // proves that a refused request does not use up the answer.
    EXPECT_EQ(r["misused"],
              (Json{{"offset", "refused"}, {"noOffset", "refused"}, {"command", "refused"}, {"unknown", "refused"}}));
    // Guards the check of the rest: a save with different content is refused while the ID exists,
    // so success here means the old file was removed and replaced.
    EXPECT_EQ(r["replaced"]["ok"]["size"], 9 * 1024 * 1024);
    // Offsets run 2097152, 4194304, 6291456 and 8388608; the last leaves 1 MiB of the 9.
    EXPECT_EQ(r["sizes"], (Json{mb2, mb2, mb2, 1024 * 1024}));
    EXPECT_EQ(r["rest"], -1);
    EXPECT_EQ(r["finished"], "refused");
    // Four requests rather than five, because the first piece arrives together with the head.
    EXPECT_EQ(r["again"], (Json{{"mismatch", -1}, {"pieces", 4}}));
}
