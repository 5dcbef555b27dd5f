/*
 * Checks the key and value store that Session offers: adding, reading, updating, removing and
 * clearing items, with the return codes, out values and log lines of each. The fixture gives every
 * SessionTest a store of its own, while the last test looks at the shared instance. Values read
 * back belong to the caller, who releases texts and objects with VariantClear. LogWatch objects
 * are created just before the calls whose log lines matter.
 */
#include "Session.h"

#include "script_function.h"
#include "test_log.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// The success code, used both as the return value and in the code out parameter.
constexpr LONG kOk = 200;

class SessionTest : public testing::Test {
protected:
    // The temporary key lives until the call has returned, which is long enough for a lookup.
    LONG Get(const wchar_t* key, VARIANT& out) { return session.GetItem(ScopedBstr(key), &out); }
    ULONG Count()
    {
        // Starts at 99, so that a call that writes nothing is not taken for an empty store.
        ULONG count = 99;
        EXPECT_EQ(session.ItemCount(&count), kOk);
        return count;
    }

    Session session;
};

TEST_F(SessionTest, KeysAreCaseSensitiveAndAnEmptyKeyIsAKey)
{
    LONG code = 0;
    EXPECT_EQ(session.AddItem(ScopedBstr(L"A"), NumberArgument(5), &code), kOk);
    EXPECT_EQ(code, kOk);
    EXPECT_EQ(session.AddItem(ScopedBstr(L""), NumberArgument(6), nullptr), kOk);
    EXPECT_EQ(Count(), 2u);

    VARIANT out;
    EXPECT_EQ(Get(L"A", out), kOk);
    EXPECT_EQ(out.vt, VT_I4);
    EXPECT_EQ(out.lVal, 5);
    EXPECT_EQ(Get(L"", out), kOk);
    EXPECT_EQ(out.lVal, 6);

    LogWatch log;
    // 16389 is 0x4005, the low 16 bits of the 0x80004005 in the log line. A miss also sets out to
    // a string with a null pointer.
    EXPECT_EQ(Get(L"a", out), 16389);
    EXPECT_EQ(out.vt, VT_BSTR);
    EXPECT_EQ(out.bstrVal, nullptr);
    EXPECT_EQ(log.Lines(R"(, 4 , "Session:Session item[bstrKey=a] was not found.")"), 1);
    EXPECT_EQ(log.Lines(R"(, 2 , "Session:Get session item[bstrKey=a] with error: 0x80004005")"), 1);
}

TEST_F(SessionTest, AddingUnderAPresentKeyReplacesTheValue)
{
    ScopedBstr first(L"first");
    ScopedBstr second(L"second");
    // The value is only lent to the store; the address check further down shows that a read
    // returns a different string.
    session.AddItem(ScopedBstr(L"k"), TextArgument(first), nullptr);
    LogWatch log;
    session.AddItem(ScopedBstr(L"k"), TextArgument(second), nullptr);
    EXPECT_EQ(log.Lines("Session:add an old session item key:k"), 1);
    EXPECT_EQ(Count(), 1u);
    VARIANT out;
    EXPECT_EQ(Get(L"k", out), kOk);
    EXPECT_STREQ(out.bstrVal, L"second");
    EXPECT_NE(out.bstrVal, static_cast<BSTR>(second));  // the caller's own copy
    VariantClear(&out);
}

TEST_F(SessionTest, EmptyValuesComeBackAsEmptyTextsAndNullsAsNulls)
{
    session.AddItem(ScopedBstr(L"empty"), OfType(VT_EMPTY), nullptr);
    session.AddItem(ScopedBstr(L"null"), OfType(VT_NULL), nullptr);
    VARIANT out;
    EXPECT_EQ(Get(L"empty", out), kOk);
    EXPECT_EQ(out.vt, VT_BSTR);
    // A stored empty value gives a real string of length 0, unlike a missing key, which gives a
    // null pointer.
    ASSERT_NE(out.bstrVal, nullptr);
    EXPECT_EQ(SysStringLen(out.bstrVal), 0u);
    VariantClear(&out);
    EXPECT_EQ(Get(L"null", out), kOk);
    EXPECT_EQ(out.vt, VT_NULL);
}

TEST_F(SessionTest, UpdateOnlyReplacesAPresentKey)
{
    // 7 is neither TRUE nor FALSE, so the check shows that the call wrote its answer.
    BOOL existed = 7;
    // An update of a missing key still returns 200; only existed tells that nothing was stored.
    EXPECT_EQ(session.UpdateItem(ScopedBstr(L"k"), NumberArgument(1), &existed), kOk);
    EXPECT_EQ(existed, FALSE);
    EXPECT_EQ(Count(), 0u);
    session.AddItem(ScopedBstr(L"k"), NumberArgument(1), nullptr);
    EXPECT_EQ(session.UpdateItem(ScopedBstr(L"k"), NumberArgument(2), &existed), kOk);
    EXPECT_EQ(existed, TRUE);
    VARIANT out;
    Get(L"k", out);
    EXPECT_EQ(out.lVal, 2);
}

TEST_F(SessionTest, RemovingAndClearingCountDown)
{
    for (const wchar_t* key : {L"a", L"b", L"c"})
        session.AddItem(ScopedBstr(key), NumberArgument(1), nullptr);
    LONG code = 0;
    LogWatch log;
    EXPECT_EQ(session.RemoveItem(ScopedBstr(L"b"), &code), kOk);
    // The second removal finds no item and still reports success; the difference shows only in the
    // log.
    EXPECT_EQ(session.RemoveItem(ScopedBstr(L"b"), &code), kOk);
    EXPECT_EQ(code, kOk);
    EXPECT_EQ(log.Lines("Session:Session item[bstrKey=b] is removed."), 1);
    EXPECT_EQ(log.Lines("Session:Session item[bstrKey=b] is not exsiting."), 1);
    EXPECT_EQ(Count(), 2u);
    EXPECT_EQ(session.ClearItem(&code), kOk);
    EXPECT_EQ(Count(), 0u);
    EXPECT_EQ(log.Lines("Session:ClearItem remove all item."), 1);

    // A second watch, because the first has already seen the line of the clear above. Clearing an
    // empty store succeeds without logging.
    LogWatch quiet;
    code = 0;
    EXPECT_EQ(session.ClearItem(&code), kOk);
    EXPECT_EQ(code, kOk);
    EXPECT_EQ(quiet.Text(), "");
}

TEST_F(SessionTest, ANullKeyChangesNothing)
{
    LONG code = 0;
    BOOL existed = 7;
    // Given a number first, so that the type check below shows that GetItem left it untouched.
    VARIANT out = NumberArgument(3);
    LogWatch log;
    EXPECT_EQ(session.AddItem(nullptr, NumberArgument(1), &code), kOk);
    EXPECT_EQ(code, kOk);
    EXPECT_EQ(session.UpdateItem(nullptr, NumberArgument(1), &existed), kOk);
    // With a null key AddItem still writes its code, but UpdateItem leaves existed as it was.
    EXPECT_EQ(existed, 7);
    EXPECT_EQ(session.RemoveItem(nullptr, &code), kOk);
    EXPECT_EQ(session.GetItem(nullptr, &out), kOk);
    EXPECT_EQ(out.vt, VT_I4);
    EXPECT_EQ(Count(), 0u);
    EXPECT_EQ(log.Text(), "");
}

TEST_F(SessionTest, ObjectValuesHoldAReferenceUntilRemoved)
{
    // Neither a window nor a body is needed, since the object is only stored and counted, not
    // invoked.
    ScriptFunction* object = ScriptFunction::Create(nullptr, nullptr);
    session.AddItem(ScopedBstr(L"o"), DispatchArgument(object), nullptr);
    // The count goes from 1 at creation to 2 when stored and 3 when read. VariantClear takes it
    // back to 2 and RemoveItem to 1, which the final Release gives up.
    EXPECT_EQ(object->References(), 2u);
    VARIANT out;
    Get(L"o", out);
    EXPECT_EQ(out.pdispVal, object);
    EXPECT_EQ(object->References(), 3u);
    VariantClear(&out);
    session.RemoveItem(ScopedBstr(L"o"), nullptr);
    EXPECT_EQ(object->References(), 1u);
    object->Release();
}

TEST_F(SessionTest, ManyThreadsAddUpdateReadAndClearAtOnce)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int round = 0; round < kRounds; ++round) {
                const std::wstring own = L"key" + std::to_wstring(t);
                ScopedBstr key(own.c_str());
                ScopedBstr shared(L"shared");
                ScopedBstr text(L"text value");
                session.AddItem(key, TextArgument(text), nullptr);
                session.UpdateItem(shared, NumberArgument(round), nullptr);
                session.AddItem(shared, TextArgument(text), nullptr);
                VARIANT out;
                // Another thread may clear the store between the add and this read, so a miss is
                // allowed here, and the value may be a text or a number.
                if (session.GetItem(shared, &out) == kOk)
                    VariantClear(&out);
                ULONG count = 0;
                session.ItemCount(&count);
                // At most eight own keys and the shared one exist at a time, which makes 9.
                EXPECT_LE(count, static_cast<ULONG>(kThreads + 1));
                // The last clear of each thread comes in round 350. Round 399 ends without one, so
                // each thread's last act on the shared key is to add the text; with a clear in the
                // last round the checks after the joins could find the store empty.
                if (round % 50 == 0)
                    session.ClearItem(nullptr);
                session.RemoveItem(key, nullptr);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    VARIANT out;
    EXPECT_EQ(Get(L"shared", out), kOk);
    EXPECT_STREQ(out.bstrVal, L"text value");
    VariantClear(&out);
    // Each thread removed its own key at the end of its last round, so only the shared one is
    // left.
    EXPECT_EQ(Count(), 1u);
}

TEST(SessionSingleton, EveryThreadGetsTheOneInstance)
{
    Session* instance = Session::Instance();
    ASSERT_NE(instance, nullptr);
    Session* fromThread = nullptr;
    // The join comes in the same statement, so fromThread is written before it is compared.
    std::thread([&] { fromThread = CSingletonT<Session>::Instance(); }).join();
    EXPECT_EQ(fromThread, instance);
}

}  // namespace
