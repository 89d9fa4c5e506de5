// The page's lint: TypeScript parsed by typescript-eslint, checked against
// the React hooks rules. Broken hook calls fail; missing effect dependencies
// are reported for review.
import tseslint from "typescript-eslint";
import reactHooks from "eslint-plugin-react-hooks";

export default tseslint.config({
    files: ["src/**/*.{ts,tsx}"],
    languageOptions: { parser: tseslint.parser },
    // The TypeScript plugin is loaded so the source's disable directives name
    // known rules; none of its rules is switched on.
    plugins: { "@typescript-eslint": tseslint.plugin, "react-hooks": reactHooks },
    linterOptions: { reportUnusedDisableDirectives: "off" },
    rules: {
        "react-hooks/rules-of-hooks": "error",
        "react-hooks/exhaustive-deps": "warn",
    },
});
