local t = { a = [1, 2, 3], s = "text" };
class C { x = 1; function f() { return this.x; } }
