// The page's lint: typescript-eslint's recommended rules and the React hooks
// rules. Broken hook calls fail; missing effect dependencies are reported for
// review.
import tseslint from "typescript-eslint";
import reactHooks from "eslint-plugin-react-hooks";

export default tseslint.config(
  {
    files: ["src/**/*.{ts,tsx}"],
    extends: [tseslint.configs.recommended],
    plugins: { "react-hooks": reactHooks },
    linterOptions: { reportUnusedDisableDirectives: "off" },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "warn",
      // A leading underscore names what is there to be left out.
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
    },
  },
  {
    // The generated bindings spell a case that carries nothing as an empty interface.
    files: ["src/ipc/bindings.ts"],
    rules: { "@typescript-eslint/no-empty-object-type": "off" },
  },
);
