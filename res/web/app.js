"use strict";
// The page's script; this one only shows that the server serves it.
document.getElementById("app").textContent = "Mirelo";
