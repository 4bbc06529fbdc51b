/*
 * Runs SafeBox commands through SafeBoxCreator on one background serial queue and brings each
 * reply back to the main queue, where it calls the callback stored for that command. Passwords in
 * the parameter map are replaced by their request values once, at construction. Each command has
 * one callback slot, so a second command of the same kind sent before the first replies replaces
 * the first's callback. The logout check sends nothing back.
 */
#include "safebox/SafeBoxXPCClient.h"

#include "safebox/SafeBoxContentGenerate.h"
#include "safebox/SafeBoxCreator.h"
#include "safebox/SafeBoxKeys.h"

#include <map>

namespace {

// An empty password stays empty, so that the image refuses it plainly
// instead of taking the request value of nothing.
QString requestValueOf(const QString &password)
{
    return password.isEmpty() ? QString() : SafeBoxContentGenerate(password).generate();
}

QVariantMap withRequestValues(QVariantMap parameter)
{
    // Only these two keys are converted; every other parameter passes as given.
    for (const QString &key : {safeboxkey::password, safeboxkey::newPassword}) {
        if (parameter.contains(key))
            parameter.insert(key, requestValueOf(parameter.value(key).toString()));
    }
    return parameter;
}

QVariantMap replyOf(const QString &command, bool success, const QString &error)
{
    QVariantMap reply {
        {safeboxkey::type, safeboxkey::safeBox}, {safeboxkey::command, command}, {safeboxkey::success, success}};
    // The error key is present only on failure, so deliver reads an empty error on success.
    if (!success)
        reply.insert(safeboxkey::error, error);
    return reply;
}

QVariantMap attachReply(SafeBoxCreator &creator)
{
    QString mountPoint;
    QString disk;
    QString error;
    QVariantMap reply = replyOf(safeboxkey::attach, creator.attach(mountPoint, disk, &error), error);
    if (reply.value(safeboxkey::success).toBool()) {
        reply.insert(safeboxkey::path, mountPoint);
        // A successful attach always names a disk, even when the creator returned none.
        reply.insert(safeboxkey::diskName, disk.isEmpty() ? QStringLiteral("unknown") : disk);
    }
    return reply;
}

} // namespace

SafeBoxXPCClient::SafeBoxXPCClient(const QString &safeBoxPath, const QVariantMap &parameter)
    : safeBoxPath_(safeBoxPath)
    , parameter_(withRequestValues(parameter))
{
}

std::shared_ptr<SafeBoxXPCClient> SafeBoxXPCClient::init()
{
    return initWithSafeBoxPath({}, {});
}

std::shared_ptr<SafeBoxXPCClient> SafeBoxXPCClient::initWithSafeBoxPath(
    const QString &safeBoxPath, const QVariantMap &parameter)
{
    // Ownership by a shared_ptr is needed, because sendMessage calls shared_from_this.
    return std::shared_ptr<SafeBoxXPCClient>(new SafeBoxXPCClient(safeBoxPath, parameter));
}

platform::dispatch::QueuePtr SafeBoxXPCClient::commandQueue()
{
    // One queue for all clients, so commands from every client run one at a time in the order they
    // were sent.
    static const platform::dispatch::QueuePtr queue
        = platform::dispatch::createSerialQueue(QStringLiteral("SafeBox commands"));
    return queue;
}

QVariantMap SafeBoxXPCClient::requestFor(const QString &command) const
{
    return {{safeboxkey::type, safeboxkey::safeBox}, {safeboxkey::command, command}, {safeboxkey::path, safeBoxPath_},
        {safeboxkey::parameter, parameter_}};
}

void SafeBoxXPCClient::creatorWithCompletedBlock(CompletedBlock block)
{
    sendWithCallback(safeboxkey::create, createCompletedBlock_, std::move(block));
}

void SafeBoxXPCClient::sendWithCallback(const QString &command, CompletedBlock &slot, CompletedBlock block)
{
    // Replaces any earlier callback for this command; a reply still pending then goes to the new
    // callback.
    slot = std::move(block);
    sendMessage(requestFor(command));
}

void SafeBoxXPCClient::attachWithCompletedBlock(AttachCompletedBlock block)
{
    attachCompletedBlock_ = std::move(block);
    sendMessage(requestFor(safeboxkey::attach));
}

void SafeBoxXPCClient::detachWithCompletedBlock(const QString &disk, CompletedBlock block, bool force)
{
    detachCompletedBlock_ = std::move(block);
    // Detach names the disk only, without the image path or the parameter map.
    QVariantMap request {
        {safeboxkey::type, safeboxkey::safeBox}, {safeboxkey::command, safeboxkey::detach}, {safeboxkey::disk, disk}};
    if (force)
        request.insert(safeboxkey::force, true);
    sendMessage(request);
}

void SafeBoxXPCClient::changeWithCompletedBlock(CompletedBlock block)
{
    sendWithCallback(safeboxkey::change, changeCompletedBlock_, std::move(block));
}

void SafeBoxXPCClient::resizeWithCompletedBlock(CompletedBlock block)
{
    sendWithCallback(safeboxkey::resize, resizeCompletedBlock_, std::move(block));
}

void SafeBoxXPCClient::logoutCheck()
{
    // No callback is stored, because replyToRequest returns no reply for this command.
    sendMessage({{safeboxkey::type, safeboxkey::safeBox}, {safeboxkey::command, safeboxkey::logoutChecker},
        {safeboxkey::path, safeBoxPath_}});
}

void SafeBoxXPCClient::sendMessage(const QVariantMap &request)
{
    // The captured pointer keeps the client alive until its reply has been delivered, even if the
    // caller drops it.
    std::shared_ptr<SafeBoxXPCClient> self = shared_from_this();
    commandQueue()->async([self, request] {
        std::optional<QVariantMap> reply = replyToRequest(request);
        if (reply)
            platform::dispatch::mainQueue()->async([self, reply = *reply] { self->deliver(reply); });
    });
}

std::optional<QVariantMap> SafeBoxXPCClient::replyToRequest(const QVariantMap &request)
{
    // A request of another type gets no reply at all.
    if (request.value(safeboxkey::type).toString() != safeboxkey::safeBox)
        return std::nullopt;
    // A fresh creator for each request, built from the path and parameter the request carries.
    SafeBoxCreator creator(request.value(safeboxkey::path).toString(), request.value(safeboxkey::parameter).toMap());
    const QString command = request.value(safeboxkey::command).toString();
    QString error;
    if (command == safeboxkey::create)
        return replyOf(command, creator.creator(&error), error);
    if (command == safeboxkey::attach)
        return attachReply(creator);
    if (command == safeboxkey::detach)
        return replyOf(command,
            creator.detach(
                request.value(safeboxkey::disk).toString(), request.value(safeboxkey::force).toBool(), &error),
            error);
    if (command == safeboxkey::change)
        return replyOf(command, creator.change(&error), error);
    if (command == safeboxkey::resize)
        return replyOf(command, creator.resize(&error), error);
    // Unknown commands, like the logout check, end here with no reply.
    if (command == safeboxkey::logoutChecker)
        creator.logoutCheck();
    return std::nullopt;
}

void SafeBoxXPCClient::deliver(const QVariantMap &reply)
{
    const QString command = reply.value(safeboxkey::command).toString();
    const bool success = reply.value(safeboxkey::success).toBool();
    const QString error = reply.value(safeboxkey::error).toString();
    const std::map<QString, CompletedBlock *> plain {{safeboxkey::create, &createCompletedBlock_},
        {safeboxkey::detach, &detachCompletedBlock_}, {safeboxkey::change, &changeCompletedBlock_},
        {safeboxkey::resize, &resizeCompletedBlock_}};
    // A reply whose slot is empty is dropped; a slot is not cleared after use, so it answers any
    // later reply of that command too.
    if (command == safeboxkey::attach && attachCompletedBlock_) {
        attachCompletedBlock_(
            success, reply.value(safeboxkey::path).toString(), reply.value(safeboxkey::diskName).toString(), error);
    } else if (const auto found = plain.find(command); found != plain.end() && *found->second) {
        (*found->second)(success, error);
    }
}
