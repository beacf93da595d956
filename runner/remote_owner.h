#pragma once
// The script's side of the link to its dump (script/script_channel.h): the
// natives' reads and writes become requests the dump serves, prints become
// lines it shows, and SIGTERM becomes the cancel request that the VM polls.

#include "script/script_channel.h"
#include "script/script_host.h"

#include <csignal>
#include <string>
#include <vector>

class RemoteOwner final : public ScriptOwner
{
public:
    RemoteOwner(int socket, int32_t size, std::vector<uint8_t> input = {})
        : m_socket(socket), m_size(size), m_input(std::move(input))
    {
    }

    int32_t scriptRoom() const override { return m_size - m_done; }
    int32_t scriptRead(uint32_t address, uint32_t length) override;
    int32_t scriptWrite(const int32_t *addresses, const int32_t *values, int count) override;
    int32_t scriptReadByte(uint32_t address) override;
    int32_t scriptAppend(const uint8_t *bytes, uint32_t count) override;
    int32_t scriptInput(uint32_t offset, uint32_t count, uint8_t *out) const override;
    uint32_t scriptInputSize() const override { return uint32_t(m_input.size()); }
    void scriptLog(const std::string &text) override;
    void scriptError(const std::string &text) override;
    void scriptErrorDetail(const std::string &text) override;
    bool scriptCancelRequested() const override;

    // A line about the sandbox.
    void notice(const std::string &text);
    // The script's top level ran.
    void loaded();
    // The last message: how the entry function ended.
    void finish(ScriptOutcome outcome);
    // False once the dump's side of the link has gone: the run ends.
    bool linked() const { return m_linked; }

    // Set from the SIGTERM handler.
    static volatile sig_atomic_t stopRequested;

private:
    void sendText(ScriptMessageKind kind, const std::string &text);
    int32_t ask(const ScriptMessage &request);

    const int m_socket;
    const int32_t m_size;
    const std::vector<uint8_t> m_input;
    int32_t m_done = 0;
    bool m_linked = true;
};
