// Marks the page, so that a look at the page shows the script ran.
document.documentElement.setAttribute("data-script", "ran");
