"""The page's script action: the stand-in page runs a script of the test's and reports its value."""
from session import Session, expect


def test_script_action(s: Session):
    s.start()
    result = s.run_js("return await mirel.core.invoke('get_versions');")
    expect(result["ok"] and isinstance(result["value"], dict), f"script action {result}")


TESTS = {"script_action": (test_script_action, {})}
