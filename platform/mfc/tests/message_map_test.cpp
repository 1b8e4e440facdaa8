#include <gtest/gtest.h>

#include "afxwin.h"
#include "mfc/message_map_chain.h"

namespace {

constexpr UINT kFirst = WM_APP + 1, kSecond = WM_APP + 2, kShared = WM_APP + 3, kNobody = WM_APP + 4;

// A handler object with a map of its own, as a window's concern keeps its messages.
class Concern : public CCmdTarget {
public:
    LRESULT OnFirst(WPARAM wParam, LPARAM) { return LRESULT(wParam) + 100; }
    LRESULT OnShared(WPARAM, LPARAM) { return 1; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Concern, CCmdTarget)
ON_MESSAGE(kFirst, &Concern::OnFirst)
ON_MESSAGE(kShared, &Concern::OnShared)
END_MESSAGE_MAP()

class Owner : public CCmdTarget {
public:
    LRESULT OnSecond(WPARAM, LPARAM) { return 2; }
    LRESULT OnShared(WPARAM, LPARAM) { return 3; }
    Concern concern;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Owner, CCmdTarget)
ON_MESSAGE(kSecond, &Owner::OnSecond)
CHAIN_MSG_MAP_MEMBER(concern)
ON_MESSAGE(kShared, &Owner::OnShared)
END_MESSAGE_MAP()

// A chained member answers its own messages; entries before the chain come first, the member's
// before the entries after it, and what nobody names falls through to the base (not handled).
TEST(MessageMap, ChainedMemberAnswersInItsPlace) {
    Owner owner;
    CCmdTarget& target = owner;
    struct Case {
        UINT message;
        BOOL handled;
        LRESULT result;
    };
    const Case cases[] = {{kFirst, TRUE, 107}, {kSecond, TRUE, 2}, {kShared, TRUE, 1}, {kNobody, FALSE, -1}};
    for (const Case& c : cases) {
        LRESULT result = -1;
        EXPECT_EQ(target.OnWndMsg(c.message, 7, 0, &result), c.handled) << c.message;
        EXPECT_EQ(result, c.result) << c.message;
    }
}

}  // namespace
