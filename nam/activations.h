#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

namespace nam::activations
{
/// An element-wise non-linearity applied in place. Objects hold no per-call state, so one object may serve
/// many layers and models on different threads at once. `apply` runs on the audio thread: no allocation.
class Activation
{
public:
    virtual ~Activation() = default;

    /// Transforms count values in place.
    virtual void apply (float* data, int count) = 0;
    /// Whole columns of a column-major matrix (contiguous storage): the flat form over all of them.
    virtual void apply (Eigen::Block<Eigen::MatrixXf, Eigen::Dynamic, Eigen::Dynamic, true> columns)
    {
        apply (columns.data(), static_cast<int> (columns.rows() * columns.cols()));
    }
    /// A whole matrix: the flat form over all of it.
    virtual void apply (Eigen::MatrixXf& matrix) { apply (matrix.data(), static_cast<int> (matrix.size())); }
};

class ActivationTanh : public Activation
{
public:
    using Activation::apply;
    void apply (float* data, int count) override;
};

class ActivationHardTanh : public Activation
{
public:
    using Activation::apply;
    void apply (float* data, int count) override;
};

class ActivationLeakyHardTanh : public Activation
{
public:
    ActivationLeakyHardTanh (float minVal, float maxVal, float minSlope, float maxSlope);
    using Activation::apply;
    void apply (float* data, int count) override;

private:
    float minVal, maxVal, minSlope, maxSlope;
};

class ActivationFastTanh : public Activation
{
public:
    using Activation::apply;
    void apply (float* data, int count) override;
};

class ActivationReLU : public Activation
{
public:
    using Activation::apply;
    void apply (float* data, int count) override;
};

class ActivationLeakyReLU : public Activation
{
public:
    explicit ActivationLeakyReLU (float negativeSlope);
    using Activation::apply;
    void apply (float* data, int count) override;
    float getNegativeSlope() const noexcept { return negativeSlope; }

private:
    float negativeSlope;
};

/// Leaky ReLU with a list of slopes: flat, value i uses slope i modulo the list length; on a whole matrix,
/// row r uses slope r (modulo the list length when the matrix has more rows than slopes).
class ActivationPReLU : public Activation
{
public:
    /// Throws std::runtime_error for an empty list.
    explicit ActivationPReLU (std::vector<float> negativeSlopes);
    using Activation::apply;
    void apply (float* data, int count) override;
    void apply (Eigen::MatrixXf& matrix) override;
    const std::vector<float>& getNegativeSlopes() const noexcept { return negativeSlopes; }

private:
    std::vector<float> negativeSlopes;
};

class ActivationSigmoid : public Activation
{
public:
    using Activation::apply;
    void apply (float* data, int count) override;
};

class ActivationSwish : public Activation
{
public:
    using Activation::apply;
    void apply (float* data, int count) override;
};

class ActivationHardSwish : public Activation
{
public:
    using Activation::apply;
    void apply (float* data, int count) override;
};

class ActivationSoftsign : public Activation
{
public:
    using Activation::apply;
    void apply (float* data, int count) override;
};

/// The rational tanh approximation of ActivationFastTanh, for one value.
float fastTanh (float x);

enum class ActivationType
{
    Tanh = 0,
    Hardtanh = 1,
    Fasttanh = 2,
    ReLU = 3,
    LeakyReLU = 4,
    PReLU = 5,
    Sigmoid = 6,
    SiLU = 7,
    Hardswish = 8,
    LeakyHardtanh = 9,
    Softsign = 10
};

/// Names one activation in a model file, with the parameters of the parameterised kinds.
struct ActivationConfig
{
    ActivationType type = ActivationType::Sigmoid;
    std::optional<float> negative_slope;
    std::optional<std::vector<float>> negative_slopes;
    std::optional<float> min_val;
    std::optional<float> max_val;
    std::optional<float> min_slope;
    std::optional<float> max_slope;

    /// A name string or an object with "type" and the kind's parameters. Throws std::runtime_error
    /// "Unknown activation type: <name>" or "Invalid activation config: expected string or object"; a missing
    /// "type" or a member of the wrong JSON type fails with the JSON library's error.
    static ActivationConfig parse (const nlohmann::json& config);
};

/// The shared activation for config, or a new object for the parameterised kinds; empty for a type value
/// outside the enumeration.
std::shared_ptr<Activation> createActivation (const ActivationConfig& config);

/// The eleven shared stateless-use activations by name. The pointers do not own their objects, which live for
/// the whole program. Built on first use (thread-safe), so no static initialisation order matters.
const std::unordered_map<std::string, std::shared_ptr<Activation>>& activationTable();
} // namespace nam::activations
