import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The build's output is embedded in the executable (index.html, the main
// script and the stylesheet, content-hashed under /assets/).
export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    outDir: process.env.ZEV_PAGE_OUT ?? "dist",
    emptyOutDir: true,
    modulePreload: false,
    target: "es2022",
  },
  test: {
    environment: "node",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    // One bound for every test and hook, on what it waits for (answers,
    // renders, effects): it holds on a loaded two-core machine, where a test
    // that takes a tenth of a second alone can take several.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
