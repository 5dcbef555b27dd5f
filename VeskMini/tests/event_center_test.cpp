/*
 * Registers script functions that belong to threads of their own, fires events by name and checks
 * which functions ran, in what order, on which thread and with what code. The functions note their
 * ids in a list shared under a mutex, and TakeCalls empties that list between checks. Reference
 * counts show when the center lets a function go, and log lines tell apart failures that share one
 * code. Firing waits for the functions, so the results can be read as soon as it returns.
 */
#include "EventCenter.h"

#include "call_window.h"
#include "script_function.h"
#include "test_log.h"
#include "platform/win32/threads.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

constexpr LONG kOk = 200;
// The low 16 bits of E_FAIL: 0x80004005 gives 0x4005, which is 16389. Other failures are cut down
// the same way.
constexpr LONG kFailed = 16389;

class EventCenterTest : public testing::Test {
protected:
    // This body runs before the members are destroyed, so the test's references are given back
    // while the center and both page threads still exist.
    ~EventCenterTest() override
    {
        for (ScriptFunction* function : m_functions)
            function->Release();
    }

    // A function of the thread of `owner` that notes its id, checks the value and returns its id.
    ScriptFunction* Function(HWND owner, int id, std::function<HRESULT()> extra = nullptr)
    {
        ScriptFunction* function = ScriptFunction::Create(owner, [this, id, extra](VARIANT* argument, VARIANT* result) {
            {
                // The lock covers the two lists alone and is let go before `extra` runs, so
                // whatever `extra` sets off through the center can note its own calls. An argument
                // that is no VT_I4 is noted as -1, which TakeCalls then reports.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_calls.push_back(id);
                m_values.push_back(argument->vt == VT_I4 ? argument->lVal : -1);
            }
            // Fire passes no result by default, so there may be nowhere to write the id.
            if (result)
                *result = NumberArgument(id);
            return extra ? extra() : S_OK;
        });
        m_functions.push_back(function);
        return function;
    }

    LONG Register(const wchar_t* name, IDispatch* function, LONG owner)
    {
        ScopedBstr event(name);
        VARIANT argument = DispatchArgument(function);
        // Starts as false so that the true checked below must have been written by the center.
        VARIANT_BOOL ok = VARIANT_FALSE;
        const LONG code = center.RegUserEvent(event, &argument, NumberArgument(owner), &ok);
        EXPECT_EQ(ok, VARIANT_TRUE);
        return code;
    }

    // Fires with the value 5; gives the code and leaves the result in `result`.
    LONG Fire(const wchar_t* name, VARIANT* result = nullptr)
    {
        ScopedBstr event(name);
        VARIANT value = NumberArgument(5);
        return center.FireUserEvent(event, &value, result);
    }

    // Hands over the ids noted so far and leaves both lists empty, so the next check sees new
    // calls alone. It also checks that the functions got the 5 that Fire sends.
    std::vector<int> TakeCalls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int value : m_values)
            EXPECT_EQ(value, 5);
        m_values.clear();
        return std::exchange(m_calls, {});
    }

    EventCenter center;
    LoopThread pageB;
    LoopThread pageC;

private:
    std::mutex m_mutex;
    std::vector<int> m_calls;
    std::vector<int> m_values;
    std::vector<ScriptFunction*> m_functions;
};

// Two owners on two threads share one event. The functions run in the order 1, 2, and the result
// left for the caller is that of the second.
TEST_F(EventCenterTest, CallsInOrderOfRegistrationOnTheOwnersThreadsAndReturnsTheLastResult)
{
    ScriptFunction* first = Function(pageB.Window(), 1);
    ScriptFunction* second = Function(pageC.Window(), 2);
    EXPECT_EQ(Register(L"evt", first, 10), kOk);
    EXPECT_EQ(Register(L"evt", second, 20), kOk);

    VARIANT result;
    EXPECT_EQ(Fire(L"evt", &result), kOk);
    EXPECT_EQ(TakeCalls(), (std::vector<int>{1, 2}));
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 2);
    EXPECT_EQ(first->CallThreads(), std::vector<DWORD>{pageB.Id()});
    EXPECT_EQ(second->CallThreads(), std::vector<DWORD>{pageC.Id()});
    EXPECT_EQ(first->References(), 2u);  // the test's and the registration's
}

TEST_F(EventCenterTest, ARepeatedRegistrationIsCalledEachTimeAndDroppedTogether)
{
    // Dropping by owner and dropping by name and owner must act alike: one call removes both
    // registrations, and the function is back to the test's single reference.
    const std::function<LONG(EventCenter&)> drops[] = {
        [](EventCenter& c) { return c.UnRegUserEvent(NumberArgument(10)); },
        [](EventCenter& c) { return c.UnRegUserEventEx(ScopedBstr(L"evt"), NumberArgument(10)); },
    };
    for (const auto& drop : drops) {
        ScriptFunction* function = Function(pageB.Window(), 1);
        Register(L"evt", function, 10);
        Register(L"evt", function, 10);
        EXPECT_EQ(Fire(L"evt"), kOk);
        EXPECT_EQ(TakeCalls(), (std::vector<int>{1, 1}));
        EXPECT_EQ(drop(center), kOk);
        EXPECT_EQ(function->References(), 1u);
        // The watch is made anew in each pass, so the line logged by the first pass isn't counted
        // in the second.
        LogWatch log;
        EXPECT_EQ(Fire(L"evt"), kFailed);
        EXPECT_TRUE(TakeCalls().empty());
        EXPECT_EQ(log.Lines("EventCenter::FireUserEvent, Not have the event evt."), 1);
    }
}

TEST_F(EventCenterTest, ARegistrationDroppedDuringAFiringIsSkippedAndErasedByTheNextFiring)
{
    for (const bool fireAgain : {false, true}) {
        // The dropper runs inside the firing and removes owner 20 before that owner's turn comes.
        // The firing then ends with the dropper's own success, so its code is still kOk.
        ScriptFunction* dropper = Function(pageB.Window(), 1, [this] {
            center.UnRegUserEvent(NumberArgument(20));
            return S_OK;
        });
        ScriptFunction* dropped = Function(pageC.Window(), 2);
        Register(L"evt", dropper, 10);
        Register(L"evt", dropped, 20);

        EXPECT_EQ(Fire(L"evt"), kOk);
        EXPECT_EQ(TakeCalls(), std::vector<int>{1});
        EXPECT_EQ(dropped->References(), 1u);  // released at once
        if (fireAgain) {
            EXPECT_EQ(Fire(L"evt"), kOk);
            EXPECT_EQ(TakeCalls(), std::vector<int>{1});
        }
        // A marked entry is still there to be dropped; an erased one is not.
        EXPECT_EQ(center.UnRegUserEventEx(ScopedBstr(L"evt"), NumberArgument(20)), fireAgain ? kFailed : kOk);
        // The dropper has to go as well, or the next pass would call it along with its new one.
        center.UnRegUserEvent(NumberArgument(10));
    }
}

// A failure doesn't stop the firing: both functions are called in each case, and the second one's
// HRESULT becomes the code. E_NOTIMPL (0x80004001) after a success gives 0x4001, while the same
// failure before a success gives kOk.
TEST_F(EventCenterTest, TheLastFunctionCalledDecidesTheCode)
{
    struct {
        HRESULT first;
        HRESULT second;
        LONG code;
    } const cases[] = {
        {E_NOTIMPL, S_OK, kOk},
        {S_OK, E_NOTIMPL, 0x4001},
        {S_OK, E_FAIL, kFailed},
    };
    for (const auto& c : cases) {
        const HRESULT first = c.first;
        const HRESULT second = c.second;
        Register(L"evt", Function(pageB.Window(), 1, [first] { return first; }), 10);
        Register(L"evt", Function(pageC.Window(), 2, [second] { return second; }), 20);
        LogWatch log;
        VARIANT result;
        EXPECT_EQ(Fire(L"evt", &result), c.code);
        EXPECT_EQ(TakeCalls(), (std::vector<int>{1, 2}));
        EXPECT_EQ(result.vt, VT_I4);  // what the last call left there
        EXPECT_EQ(result.lVal, 2);
        // One function fails in each case, so one such line is expected whichever it is; the exit
        // line appears just when the final code is a failure.
        EXPECT_EQ(log.Lines("Invoke anonymous JS function with error:0x"), 1);
        EXPECT_EQ(log.Lines("EventCenter::FireUserEvent exit with error 0x"), c.code == kOk ? 0 : 1);
        center.UnRegUserEvent(NumberArgument(10));
        center.UnRegUserEvent(NumberArgument(20));
    }
}

TEST_F(EventCenterTest, RefusesAFunctionThatIsNoScriptFunctionObject)
{
    ScopedBstr functionName(L"onLogin");
    VARIANT byName = TextArgument(functionName);
    // The copy keeps the string type but has no text, so it is refused without the line that
    // quotes a function name.
    VARIANT nullName = byName;
    nullName.bstrVal = nullptr;
    VARIANT nullObject = DispatchArgument(nullptr);
    VARIANT number = NumberArgument(3);
    struct {
        VARIANT* function;
        int nameLines;
    } const cases[] = {{&byName, 1}, {&nullName, 0}, {&nullObject, 0}, {&number, 0}, {nullptr, 0}};
    for (const auto& c : cases) {
        LogWatch log;
        // Starts as true here, so the refusal must have set it to false.
        VARIANT_BOOL ok = VARIANT_TRUE;
        EXPECT_EQ(center.RegUserEvent(ScopedBstr(L"evt"), c.function, NumberArgument(10), &ok), kFailed);
        EXPECT_EQ(ok, VARIANT_FALSE);
        EXPECT_EQ(log.Lines("EventCenter::RegUserEvent,Please do not RegUserEvent with function name,onLogin."),
                  c.nameLines);
        EXPECT_EQ(log.Lines("EventCenter::RegUserEvent exit with error 0x80004005"), 1);
    }
    // None of the refused values may have left a registration behind.
    EXPECT_EQ(Fire(L"evt"), kFailed);
}

// Registering and dropping under a null or empty name report success but change nothing, whereas
// firing such a name fails. An owner of 0 counts as no owner and is passed over with the same
// success.
TEST_F(EventCenterTest, AnEmptyNameOrNoOwnerDoesNothing)
{
    ScriptFunction* function = Function(pageB.Window(), 1);
    VARIANT argument = DispatchArgument(function);
    ScopedBstr empty(L"");
    ScopedBstr event(L"evt");
    VARIANT_BOOL ok = VARIANT_FALSE;
    for (BSTR name : {static_cast<BSTR>(nullptr), static_cast<BSTR>(empty)}) {
        EXPECT_EQ(center.RegUserEvent(name, &argument, NumberArgument(10), &ok), kOk);
        EXPECT_EQ(ok, VARIANT_TRUE);
        EXPECT_EQ(center.UnRegUserEventEx(name, NumberArgument(10)), kOk);
        // The result is filled beforehand, so finding VT_EMPTY shows that a failed firing clears
        // it.
        VARIANT result = NumberArgument(9);
        VARIANT value = NumberArgument(5);
        EXPECT_EQ(center.FireUserEvent(name, &value, &result), kFailed);
        EXPECT_EQ(result.vt, VT_EMPTY);
    }
    EXPECT_EQ(center.RegUserEvent(event, &argument, NumberArgument(0), nullptr), kOk);
    EXPECT_EQ(center.UnRegUserEvent(NumberArgument(0)), kOk);
    EXPECT_EQ(center.UnRegUserEventEx(event, NumberArgument(0)), kOk);
    EXPECT_EQ(function->References(), 1u);  // nothing was registered
    VARIANT result;
    // A missing value is accepted as an argument; the firing fails because the event has no
    // registration.
    EXPECT_EQ(center.FireUserEvent(event, nullptr, &result), kFailed);
    EXPECT_EQ(result.vt, VT_EMPTY);
    EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(EventCenterTest, DroppingFromAnEmptyRegistryFailsAndLeavesTheLockFree)
{
    LogWatch log;
    EXPECT_EQ(center.UnRegUserEvent(NumberArgument(10)), kFailed);
    EXPECT_EQ(log.Lines("EventCenter::UnRegUserEvent, Js Not Reg UserEvent."), 1);
    EXPECT_EQ(log.Lines("EventCenter::UnRegUserEvent exit with error 0x80004005"), 1);
    ScriptFunction* function = Function(pageC.Window(), 1);
    // The registration comes from another thread on purpose. A lock left held by the failed drop
    // would stop page B, while this thread might get through again if the lock is re-entrant.
    EXPECT_EQ(pageB.Run([&] { return static_cast<LRESULT>(Register(L"evt", function, 10)); }), kOk);
    EXPECT_EQ(Fire(L"evt"), kOk);
}

TEST_F(EventCenterTest, DroppingOneNameKeepsTheOwnersOtherNames)
{
    ScriptFunction* function = Function(pageB.Window(), 1);
    for (const wchar_t* name : {L"a", L"b", L"c"})
        Register(name, function, 10);
    EXPECT_EQ(center.UnRegUserEventEx(ScopedBstr(L"b"), NumberArgument(10)), kOk);
    EXPECT_EQ(Fire(L"a"), kOk);
    EXPECT_EQ(Fire(L"b"), kFailed);
    EXPECT_EQ(Fire(L"c"), kOk);
    EXPECT_EQ(TakeCalls(), (std::vector<int>{1, 1}));
    LogWatch log;
    // The name went with its last registration, so a second drop finds no such event, although the
    // owner still has others.
    EXPECT_EQ(center.UnRegUserEventEx(ScopedBstr(L"b"), NumberArgument(10)), kFailed);
    EXPECT_EQ(log.Lines("EventCenter::UnRegUserEventEx, Not have the event b."), 1);
    EXPECT_EQ(center.UnRegUserEventEx(ScopedBstr(L"a"), NumberArgument(20)), kFailed);  // another owner
}

TEST_F(EventCenterTest, FiringOnlyDroppedRegistrationsCallsNothing)
{
    // The dropper removes itself too. Its running call still finishes and counts, so the first
    // firing succeeds with the single call 1.
    ScriptFunction* dropper = Function(pageB.Window(), 1, [this] {
        center.UnRegUserEvent(NumberArgument(10));
        center.UnRegUserEvent(NumberArgument(20));
        return S_OK;
    });
    Register(L"evt", dropper, 10);
    Register(L"evt", Function(pageC.Window(), 2), 20);
    EXPECT_EQ(Fire(L"evt"), kOk);
    EXPECT_EQ(TakeCalls(), std::vector<int>{1});

    LogWatch log;
    VARIANT result = NumberArgument(9);
    EXPECT_EQ(Fire(L"evt", &result), kFailed);
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_EQ(result.vt, VT_EMPTY);
    // The event's name is still known at this point, with dropped registrations alone under it.
    // The firing therefore fails without the line about a missing event, which sets this case
    // apart from an unknown name.
    EXPECT_EQ(log.Lines("Not have the event"), 0);
    EXPECT_EQ(log.Lines("EventCenter::FireUserEvent exit with error 0x80004005"), 1);
}

TEST_F(EventCenterTest, ARegistrationMadeDuringAFiringIsCalledFromTheNextOne)
{
    ScriptFunction* late = Function(pageC.Window(), 2);
    bool registered = false;
    ScriptFunction* registrar = Function(pageB.Window(), 1, [&] {
        // The flag keeps the second firing from registering `late` once more. The registration is
        // made on page B's thread while the test's thread waits inside Fire, so the center can't
        // hold its lock across the call.
        if (!registered)
            Register(L"evt", late, 20);
        registered = true;
        return S_OK;
    });
    Register(L"evt", registrar, 10);
    EXPECT_EQ(Fire(L"evt"), kOk);
    EXPECT_EQ(TakeCalls(), std::vector<int>{1});
    EXPECT_EQ(Fire(L"evt"), kOk);
    EXPECT_EQ(TakeCalls(), (std::vector<int>{1, 2}));
}

TEST_F(EventCenterTest, AnObjectOwnerIsKnownByItsReference)
{
    ScriptFunction* function = Function(pageB.Window(), 1);
    // The two documents serve as owners and are not called; their differing addresses are what
    // counts.
    ScriptFunction* document = Function(pageB.Window(), 0);
    ScriptFunction* otherDocument = Function(pageB.Window(), 0);
    VARIANT argument = DispatchArgument(function);
    EXPECT_EQ(center.RegUserEvent(ScopedBstr(L"evt"), &argument, DispatchArgument(document), nullptr), kOk);
    // Dropping an owner that has no registration reports success as long as the registry isn't
    // empty, and the following firing shows that nothing was removed.
    EXPECT_EQ(center.UnRegUserEvent(DispatchArgument(otherDocument)), kOk);
    EXPECT_EQ(Fire(L"evt"), kOk);
    EXPECT_EQ(center.UnRegUserEvent(DispatchArgument(document)), kOk);
    EXPECT_EQ(Fire(L"evt"), kFailed);
    EXPECT_EQ(TakeCalls(), std::vector<int>{1});
}

TEST_F(EventCenterTest, AFunctionThatFiresBackIntoTheWaitingThreadDoesNotDeadlock)
{
    LoopThread pageA;
    // Made directly and not through the fixture, so this function and `onB` are released by hand
    // at the end of the test.
    ScriptFunction* onA = ScriptFunction::Create(pageA.Window(), [](VARIANT* argument, VARIANT* result) {
        *result = NumberArgument(argument->lVal * 10);
        return S_OK;
    });
    ScriptFunction* onB = ScriptFunction::Create(pageB.Window(), [this](VARIANT* argument, VARIANT* result) {
        VARIANT value = NumberArgument(argument->lVal + 1);
        VARIANT back;
        center.FireUserEvent(ScopedBstr(L"back"), &value, &back);
        *result = NumberArgument(back.lVal + 1);
        return S_OK;
    });
    Register(L"toB", onB, 20);
    Register(L"back", onA, 10);

    // Page A waits in its firing while page B fires back to it, so A must serve incoming calls as
    // it waits. The value goes 4 to B, 4 + 1 = 5 to A, 5 * 10 = 50 back to B, and 50 + 1 = 51 to
    // the caller.
    const LRESULT fired = pageA.Run([&] {
        VARIANT value = NumberArgument(4);
        VARIANT result;
        EXPECT_EQ(center.FireUserEvent(ScopedBstr(L"toB"), &value, &result), kOk);
        return static_cast<LRESULT>(result.lVal);
    });
    EXPECT_EQ(fired, 51);
    EXPECT_EQ(onB->CallThreads(), std::vector<DWORD>{pageB.Id()});
    EXPECT_EQ(onA->CallThreads(), std::vector<DWORD>{pageA.Id()});
    // Both registrations are dropped before `pageA` goes out of scope, since `onA` needs that
    // thread to run.
    center.UnRegUserEvent(NumberArgument(10));
    center.UnRegUserEvent(NumberArgument(20));
    onA->Release();
    onB->Release();
}

TEST_F(EventCenterTest, PagesOfManyThreadsRegisterFireAndDropAtOnce)
{
    constexpr int kPages = 6;
    constexpr int kRounds = 60;
    std::vector<std::unique_ptr<LoopThread>> pages;
    for (int p = 0; p < kPages; ++p)
        pages.push_back(std::make_unique<LoopThread>());
    std::vector<std::thread> drivers;
    for (int p = 0; p < kPages; ++p) {
        // Run blocks its caller, so each page needs a driver thread for the pages to work at the
        // same time. The page number is captured by value because the loop goes on changing it;
        // the rest outlives the join.
        drivers.emplace_back([&, p] {
            LoopThread& page = *pages[p];
            page.Run([&] {
                ScriptFunction* own = ScriptFunction::Create(page.Window(), [](VARIANT*, VARIANT* result) {
                    *result = NumberArgument(1);
                    return S_OK;
                });
                for (int round = 0; round < kRounds; ++round) {
                    // Owners are numbered from 1, as 0 would mean no owner. The event is shared,
                    // so a firing can also reach functions of pages that are themselves firing.
                    Register(L"shared", own, p + 1);
                    VARIANT result;
                    EXPECT_EQ(Fire(L"shared", &result), kOk);
                    EXPECT_EQ(center.UnRegUserEventEx(ScopedBstr(L"shared"), NumberArgument(p + 1)), kOk);
                }
                own->Release();
                return LRESULT{0};
            });
        });
    }
    for (auto& driver : drivers)
        driver.join();
    // Each round drops what it registered, so nothing is left under the name once the drivers have
    // ended.
    EXPECT_EQ(Fire(L"shared"), kFailed);
}

}  // namespace
