function c(ze) { return function(s) { local x = -ze = 1; }; }
